#pragma once
// The blocking step behind `app_lock_authenticate`: runs `fprintd-verify` under a time limit.

#include <chrono>
#include <string>

#include "base/result.h"

namespace teskan::app_lock {

// A verdict, or the message for a tool that could not be started at all (the unavailable text).
using VerifyOutcome = Result<bool, std::string>;

inline constexpr std::chrono::milliseconds verify_time_limit{60'000};
inline constexpr std::chrono::milliseconds verify_poll_interval{100};

// Runs `fprintd-verify` with the process's own standard input (the tool may prompt), standard error
// discarded. Checks for its end right away and then every poll interval, taking its standard output in
// between and keeping no more of it than the verdict needs, however much it writes; a tool still running
// when time_limit has passed on the monotonic clock since its start is killed, waited for, and the
// verdict is false. Otherwise true exactly when a line of what it wrote contains "verify-match"; the
// exit status does not count. Blocks for up to the time limit plus one interval, whatever a process the
// tool left behind does with the pipe. Panics when reading the tool's output fails.
VerifyOutcome run_fprintd_verify(std::chrono::milliseconds time_limit = verify_time_limit);

} // namespace teskan::app_lock
