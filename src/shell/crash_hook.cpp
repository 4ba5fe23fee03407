#include "shell/crash_hook.h"

#include "base/standard_error.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace teskan::shell {
namespace {

// Published once and never freed: the hook may run on any thread until the process ends.
std::atomic<const std::string*> g_crash_file_path{nullptr};

// mkdir -p; an existing directory is fine.
bool create_directories(const std::string& path) {
    if (path.empty()) return true;
    struct stat st;
    if (stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    std::string::size_type slash = path.find_last_not_of('/');
    slash = slash == std::string::npos ? std::string::npos : path.rfind('/', slash);
    if (slash != std::string::npos && slash != 0 && !create_directories(path.substr(0, slash))) return false;
    return mkdir(path.c_str(), 0777) == 0 || errno == EEXIST;
}

void write_file(const std::string& path, const std::string& text) {
    std::string::size_type slash = path.rfind('/');
    if (slash != std::string::npos && slash != 0 && !create_directories(path.substr(0, slash))) return;
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return;
    for (std::size_t done = 0; done < text.size();) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    close(fd); // no fsync: the report matters less than not stalling a crashing process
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
    auto* fresh = new std::string(std::move(path));
    const std::string* expected = nullptr;
    if (!g_crash_file_path.compare_exchange_strong(expected, fresh, std::memory_order_acq_rel)) delete fresh;
}

std::optional<std::string> crash_file_path() {
    const std::string* path = g_crash_file_path.load(std::memory_order_acquire);
    if (!path) return std::nullopt;
    return *path;
}

} // namespace teskan::shell
