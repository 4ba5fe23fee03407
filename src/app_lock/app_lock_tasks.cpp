#include "app_lock/app_lock_tasks.h"

#include "app_lock/app_lock_replies.h"
#include "runtime/runtime.h"

namespace teskan::app_lock {

runtime::Task<JsonReply> app_lock_status(StatusStep step) {
    // Awaiting the job gives the worker back until the tool has ended. The tool has no time limit, so
    // its run must not hold one of the pool's limited threads: a few hung runs would starve every
    // later call.
    auto outcome = co_await runtime::spawn_blocking_unbounded(step);
    co_return outcome ? status_reply(*outcome) : status_reply_for_failed_step(outcome.error().describe());
}

runtime::Task<JsonReply> app_lock_authenticate(VerifyStep step) {
    auto outcome = co_await runtime::spawn_blocking([step] { return step(verify_time_limit); });
    co_return outcome ? authenticate_reply(*outcome)
                      : authenticate_reply_for_failed_step(outcome.error().describe());
}

} // namespace teskan::app_lock
