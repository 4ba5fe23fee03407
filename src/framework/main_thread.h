#pragma once
// The main thread: the only one that touches GTK and WebKit.

#include <functional>
#include <utility>

#include "base/panic.h"

namespace teskan::framework {

// Runs `task` on the main thread: at once when called there, else from the main loop. Any thread.
void post_to_main(std::function<void()> task);

bool is_main_thread();
// Called once by the framework on the thread that initialises GTK.
void mark_main_thread();

// The end of a panic at a GLib callback: the hook has reported it; stdio is flushed and the process
// ends with exit code 101.
[[noreturn]] void end_process_after_panic() noexcept;

// The boundary every GLib callback of the framework goes through: nothing thrown crosses into C.
// catch_panic sorts what was thrown (an exception that is not a panic is reported as one).
template <class F> void guard_callback(F&& body) noexcept {
    if (catch_panic([&] { std::forward<F>(body)(); })) end_process_after_panic();
}

} // namespace teskan::framework
