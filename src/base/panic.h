#pragma once
// Panics: unrecoverable failures that unwind to the boundary of their thread.
//
// panic() runs the process-wide panic hook on the panicking thread, then throws Panic. Boundaries
// turn it into an outcome: run_main() exits with 101, Thread::join() hands the payload over, the
// async runtime turns it into a join error, and GLib callbacks end the process.

#include <any>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <source_location>
#include <string>

namespace teskan {

struct SourceLocation {
    std::string file;
    std::uint32_t line = 0;
    std::uint32_t column = 0;

    static SourceLocation from(const std::source_location& where);
};

// What a panic carries: a text message, or a value of another type.
struct PanicPayload {
    std::optional<std::string> message;
    std::any other;
};

struct PanicInfo {
    const PanicPayload& payload;
    const SourceLocation* location; // null when unknown
};

using PanicHook = std::function<void(const PanicInfo&)>;

// Installs a hook for every thread. Hooks must not throw.
void set_panic_hook(PanicHook hook);
// Removes the installed hook and returns it; the default hook takes its place.
PanicHook take_panic_hook();
// The default report: "thread '<name>' panicked at <file>:<line>:<column>:\n<message>\n" on stderr.
void default_panic_hook(const PanicInfo& info);

class Panic : public std::exception {
  public:
    explicit Panic(PanicPayload payload) : m_payload(std::move(payload)) {}
    const PanicPayload& payload() const { return m_payload; }
    PanicPayload take_payload() { return std::move(m_payload); }
    const char* what() const noexcept override;

  private:
    PanicPayload m_payload;
};

[[noreturn]] void panic(std::string message, std::source_location where = std::source_location::current());
[[noreturn]] void panic_with_payload(std::any payload,
                                     std::source_location where = std::source_location::current());

// Runs the installed hook; for boundaries that meet an exception that was not a panic.
void report_panic(const PanicPayload& payload, const SourceLocation* location);

// Runs body; a panic yields its payload. An exception that is not a Panic is reported through the
// hook first (its what() as the message), as if it had been a panic.
std::optional<PanicPayload> catch_panic(const std::function<void()>& body);

// The boundary of main(): a panic that escapes ends the process with exit code 101.
int run_main(const std::function<int()>& body);
inline constexpr int panic_exit_code = 101;

// The name the default hook prints; "main" for the main thread, "<unnamed>" when unset.
const std::string& current_thread_name();
void set_current_thread_name(std::string name);

} // namespace teskan
