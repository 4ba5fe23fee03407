/*
 * Reports panics and carries them as exceptions. A panic is first reported through the installed
 * hook, or the default one that writes to standard error, and then thrown as a Panic holding its
 * payload. catch_panic turns a Panic, any other exception or any thrown value into a payload,
 * reporting only the ones not reported when thrown. run_main maps a panic to panic_exit_code. The
 * hook is a shared pointer read under a mutex, so a hook replaced during a report stays alive
 * until the report ends.
 */
#include "base/panic.h"

#include "base/standard_error.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <unistd.h>
#include <utility>

namespace teskan {
namespace {

std::mutex g_hook_mutex;
std::shared_ptr<const PanicHook> g_hook; // null: the default hook

std::shared_ptr<const PanicHook> installed_hook() {
    std::lock_guard lock(g_hook_mutex);
    // Returns a copy of the pointer, so the hook runs outside the lock and keeps its object alive
    // even if it is replaced meanwhile.
    return g_hook;
}

const std::string& main_thread_name() {
    static const std::string name = "main";
    return name;
}

thread_local std::optional<std::string> t_thread_name;

} // namespace

SourceLocation SourceLocation::from(const std::source_location& where) {
    return {where.file_name(), where.line(), where.column()};
}

void set_panic_hook(PanicHook hook) {
    // The hook is allocated before the lock is taken, so the lock only covers the pointer swap.
    auto shared = std::make_shared<const PanicHook>(std::move(hook));
    std::lock_guard lock(g_hook_mutex);
    g_hook = std::move(shared);
}

PanicHook take_panic_hook() {
    std::shared_ptr<const PanicHook> previous;
    {
        std::lock_guard lock(g_hook_mutex);
        previous = std::exchange(g_hook, nullptr);
    }
    // Taking the hook leaves the default in effect. The returned wrapper shares ownership of the
    // old hook, so it stays callable.
    if (!previous) return default_panic_hook;
    return [previous](const PanicInfo& info) { (*previous)(info); };
}

void default_panic_hook(const PanicInfo& info) {
    std::string text = "thread '" + current_thread_name() + "' panicked";
    if (info.location) {
        text += " at " + info.location->file + ":" + std::to_string(info.location->line) + ":" +
                std::to_string(info.location->column);
    }
    text += ":\n";
    text += info.payload.message ? *info.payload.message : "(non-text payload)";
    text += "\n";
    write_standard_error(text);
}

const char* Panic::what() const noexcept {
    return m_payload.message ? m_payload.message->c_str() : "panic";
}

void report_panic(const PanicPayload& payload, const SourceLocation* location) {
    PanicInfo info{payload, location};
    auto hook = installed_hook();
    try {
        if (hook) {
            (*hook)(info);
        } else {
            default_panic_hook(info);
        }
    } catch (...) {
        // A hook that fails leaves nothing sane to unwind to.
        std::abort();
    }
}

void panic(std::string message, std::source_location where) {
    PanicPayload payload{std::move(message), {}};
    SourceLocation location = SourceLocation::from(where);
    report_panic(payload, &location);
    throw Panic(std::move(payload));
}

void panic_with_payload(std::any payload, std::source_location where) {
    PanicPayload p;
    // Text payloads, whether std::string or const char*, become the message; anything else is kept
    // as other and reported as a non-text payload.
    if (auto* text = std::any_cast<std::string>(&payload)) {
        p.message = *text;
    } else if (auto* literal = std::any_cast<const char*>(&payload)) {
        p.message = *literal;
    } else {
        p.other = std::move(payload);
    }
    SourceLocation location = SourceLocation::from(where);
    report_panic(p, &location);
    throw Panic(std::move(p));
}

std::optional<PanicPayload> catch_panic(const std::function<void()>& body) {
    try {
        body();
        return std::nullopt;
    } catch (Panic& panic) {
        // A Panic was reported when it was thrown, so its payload is returned without a second
        // report.
        return panic.take_payload();
    } catch (const std::exception& error) {
        PanicPayload payload{std::string(error.what()), {}};
        report_panic(payload, nullptr);
        return payload;
    } catch (...) {
        PanicPayload payload{std::nullopt, {}};
        report_panic(payload, nullptr);
        return payload;
    }
}

int run_main(const std::function<int()>& body) {
    int code = 0;
    if (catch_panic([&] { code = body(); })) {
        // Buffered standard output is flushed before returning panic_exit_code.
        std::fflush(stdout);
        return panic_exit_code;
    }
    return code;
}

const std::string& current_thread_name() {
    if (t_thread_name) return *t_thread_name;
    static const std::string unnamed = "<unnamed>";
    // On Linux the process id equals the thread id only on the initial thread, which is named
    // "main" unless a name was set.
    return getpid() == gettid() ? main_thread_name() : unnamed;
}

void set_current_thread_name(std::string name) {
    t_thread_name = std::move(name);
}

} // namespace teskan
