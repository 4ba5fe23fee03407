#include "shell/crash_hook.h"

#include "base/file_io.h"
#include "base/standard_error.h"
#include "base/unique_fd.h"

#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace teskan::shell {
namespace {

// Published once and never freed: the hook may run on any thread until the process ends.
std::atomic<const std::string*> g_crash_file_path{nullptr};

void write_file(const std::string& path, const std::string& text) {
    std::string::size_type slash = path.rfind('/');
    if (slash != std::string::npos && slash != 0 && create_directory_all(path.substr(0, slash)) != 0) return;
    UniqueFd fd(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!fd) return;
    // A report cut short is still worth more than nothing, and nobody is left to tell of the failure.
    write_all(fd.get(), text.data(), text.size());
    // No fsync: the report matters less than not stalling a crashing process.
}

} // namespace

std::string crash_report_text(const PanicInfo& info) {
    std::string report = "The TESKAN shell's native library panicked";
    if (info.location) {
        report += " at " + info.location->file + ":" + std::to_string(info.location->line) + ":" +
                  std::to_string(info.location->column);
    }
    report += "\n\n";
    report += info.payload.message ? *info.payload.message : "(no message)";
    report += "\n";
    return report;
}

void write_crash_report(const PanicHook& previous, const PanicInfo& info) {
    std::string report = crash_report_text(info);

    write_standard_error("TESKAN: " + report + "\n");

    if (auto path = crash_file_path()) write_file(*path, report);

    previous(info);
}

void install_crash_hook() {
    PanicHook previous = take_panic_hook();
    set_panic_hook(
        [previous = std::move(previous)](const PanicInfo& info) { write_crash_report(previous, info); });
}

void set_crash_file_path(std::string path) {
    auto fresh = std::make_unique<const std::string>(std::move(path));
    const std::string* expected = nullptr;
    if (g_crash_file_path.compare_exchange_strong(expected, fresh.get(), std::memory_order_acq_rel)) {
        static_cast<void>(fresh.release()); // published: see g_crash_file_path
    }
}

std::optional<std::string> crash_file_path() {
    const std::string* path = g_crash_file_path.load(std::memory_order_acquire);
    if (!path) return std::nullopt;
    return *path;
}

} // namespace teskan::shell
