#pragma once
// The work of the two app-lock commands as tasks on the async runtime. Each hands its tool to the
// blocking pool, so neither the main thread nor a runtime worker ever waits on a child process, and
// ends with the call's answer. Nothing is kept between calls.
//
// When the pool cannot start a thread for the step, the task panics and there is no answer.

#include "app_lock/app_lock_status_reply.h"
#include "app_lock/fprintd_list.h"
#include "app_lock/fprintd_verify.h"
#include "base/json_reply.h"
#include "runtime/task.h"

namespace teskan::app_lock {

// The blocking steps; another step may stand in for tests.
using StatusStep = AppLockStatusRecord (*)();
using VerifyStep = VerifyOutcome (*)(std::chrono::milliseconds time_limit);

// Always succeeds with the status reply, also when the step panicked or was cancelled.
runtime::Task<JsonReply> app_lock_status(StatusStep step = run_fprintd_list);

// The verification, once the caller's checks have passed: true or false, or a rejection with the
// unavailable text or the failed step's description. The step always gets the full time limit.
runtime::Task<JsonReply> app_lock_authenticate(VerifyStep step = run_fprintd_verify);

} // namespace teskan::app_lock
