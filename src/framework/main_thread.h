#pragma once
// The main thread: the only one that touches GTK and WebKit.

#include <functional>
#include <utility>

namespace teskan::framework {

// Runs `task` on the main thread: at once when called there, else from the main loop. Any thread.
void post_to_main(std::function<void()> task);

bool is_main_thread();
// Called once by the framework on the thread that initialises GTK.
void mark_main_thread();

// The end of a panic at a GLib callback: the hook has reported it; stdio is flushed and the process
// ends with exit code 101.
[[noreturn]] void end_process_after_panic() noexcept;

// Inside a catch block: reports the exception being handled through the panic hook, unless it is a
// panic, which the hook has reported already.
void report_current_exception() noexcept;

// The boundary every GLib callback of the framework goes through: nothing thrown crosses into C.
template <class F> void guard_callback(F&& body) noexcept {
    try {
        std::forward<F>(body)();
    } catch (...) {
        report_current_exception();
        end_process_after_panic();
    }
}

} // namespace teskan::framework
