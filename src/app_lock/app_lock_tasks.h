#pragma once
// The two app-lock commands as tasks on the async runtime. Each hands its tool to the blocking pool,
// so neither the main thread nor a runtime worker ever waits on a child process, and answers the call
// itself. Nothing is kept between calls.
//
// When the pool cannot start a thread for the step, the task panics and the call stays unanswered.

#include "app_lock/app_lock_status_reply.h"
#include "app_lock/fprintd_list.h"
#include "app_lock/fprintd_verify.h"
#include "framework/command.h"
#include "framework/reply_handle.h"
#include "runtime/task.h"

namespace teskan::app_lock {

// The blocking steps; another step may stand in for tests.
using StatusStep = AppLockStatusRecord (*)();
using VerifyStep = VerifyOutcome (*)(std::chrono::milliseconds time_limit);

// Always resolves with the status reply, also when the step panicked or was cancelled.
runtime::Task<void> app_lock_status(framework::ReplyHandle reply, StatusStep step = run_fprintd_list);

// Checks, in this order: the caller belongs to a web-view window; `reason` is text. Then verifies:
// resolves with true or false, or rejects with the unavailable text or the failed step's description.
// The step always gets the full time limit of a verification.
runtime::Task<void> app_lock_authenticate(framework::CommandCall call, VerifyStep step = run_fprintd_verify);

} // namespace teskan::app_lock
