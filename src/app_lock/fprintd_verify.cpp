#include "app_lock/fprintd_verify.h"

#include <cerrno>
#include <ctime>
#include <poll.h>
#include <string>
#include <string_view>
#include <unistd.h>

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
void sleep_until(const timespec& until) {
    while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
}

// Whole milliseconds, rounded up, so that a wait never ends before `until`.
int milliseconds_until(const timespec& until) {
    const timespec now = monotonic_now();
    const long long left =
        (static_cast<long long>(until.tv_sec) - now.tv_sec) * 1'000'000'000LL + (until.tv_nsec - now.tv_nsec);
    return left <= 0 ? 0 : static_cast<int>((left + 999'999) / 1'000'000);
}

// Takes what the tool writes until `until`, as it comes, so that a tool that writes more than the pipe
// holds never stalls on it. A pipe at its end is closed, and the rest of the time is slept.
Result<void, int> read_output_until(UniqueFd& pipe, VerifyMatchScan& scan, const timespec& until) {
    char buffer[1 << 14];
    while (pipe) {
        const int wait_ms = milliseconds_until(until);
        if (wait_ms == 0) return {};
        pollfd polled{pipe.get(), POLLIN, 0};
        const int ready = ::poll(&polled, 1, wait_ms);
        if (ready < 0 && errno != EINTR) return Err(errno);
        if (ready <= 0) continue;
        // Readable or hung up: this read does not wait.
        const ssize_t got = ::read(pipe.get(), buffer, sizeof buffer);
        if (got > 0) {
            scan.feed(std::string_view(buffer, static_cast<std::size_t>(got)));
        } else if (got == 0) {
            pipe.reset();
        } else if (errno != EINTR) {
            return Err(errno);
        }
    }
    sleep_until(until);
    return {};
}

[[noreturn]] void reading_failed(int error) {
    panic("reading the output of fprintd-verify failed: " + os_error_text(error));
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

    VerifyMatchScan scan;
    for (;;) {
        auto ended = child->try_wait();
        if (ended && *ended) break;
        if (!ended || at_or_after(monotonic_now(), deadline)) {
            child->kill_and_wait();
            return false;
        }
        const timespec next_check = add(monotonic_now(), verify_poll_interval);
        if (auto read = read_output_until(child->stdout_pipe(), scan, next_check); !read)
            reading_failed(read.error());
    }

    // The tool has ended, so the rest of what it wrote is in the pipe. Only that is taken, not what
    // comes until the pipe's end: a process the tool left behind may hold the pipe open for ever.
    auto read = read_pipe_contents(child->stdout_pipe(), [&](std::string_view piece) { scan.feed(piece); });
    if (!read) reading_failed(read.error());
    return scan.found();
}

} // namespace teskan::app_lock
