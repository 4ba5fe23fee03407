#include "app_lock/fprintd_verify.h"

#include <cerrno>
#include <ctime>

#include "app_lock/app_lock_status_reply.h"
#include "app_lock/child_process.h"
#include "app_lock/tool_output.h"
#include "base/os_error.h"
#include "base/panic.h"

namespace teskan::app_lock {
namespace {

timespec monotonic_now() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return now;
}

timespec add(timespec t, std::chrono::nanoseconds d) {
    constexpr long billion = 1'000'000'000;
    long long ns = static_cast<long long>(t.tv_nsec) + d.count() % billion;
    t.tv_sec += static_cast<time_t>(d.count() / billion + ns / billion);
    t.tv_nsec = static_cast<long>(ns % billion);
    return t;
}

bool at_or_after(const timespec& a, const timespec& b) {
    return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec >= b.tv_nsec;
}

// An absolute wake-up time makes a sleep cut short by a signal resume for just the time that remains.
void sleep_on_monotonic_clock(std::chrono::nanoseconds duration) {
    const timespec until = add(monotonic_now(), duration);
    while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
}

} // namespace

VerifyOutcome run_fprintd_verify(std::chrono::milliseconds time_limit) {
    auto child = ChildProcess::spawn({
        .program = "fprintd-verify",
        .arguments = {},
        .stdin_mode = ChildStdin::Inherit,
        .stdout_mode = ChildOutput::Pipe,
        .stderr_mode = ChildOutput::Null,
    });
    if (!child) return Err(std::string(unavailable_text));
    // The monotonic clock: a change of the wall clock must not stretch or cut the wait.
    const timespec deadline = add(monotonic_now(), time_limit);

    for (;;) {
        auto ended = child->try_wait();
        if (ended && *ended) break;
        if (!ended || at_or_after(monotonic_now(), deadline)) {
            child->kill_and_wait();
            return false;
        }
        sleep_on_monotonic_clock(verify_poll_interval);
    }

    // Nothing is read while the tool runs, so everything it wrote is in the pipe now. Reading only that
    // (not waiting for the pipe's end) keeps a process the tool left behind from holding the reply.
    std::string output;
    if (auto read = read_pipe_contents(child->stdout_pipe(), output); !read)
        panic("reading the output of fprintd-verify failed: " + os_error_text(read.error()));
    return reports_verify_match(output);
}

} // namespace teskan::app_lock
