#include "app_lock/app_lock_tasks.h"

#include "app_lock/app_lock_replies.h"
#include "framework/ipc/args.h"
#include "runtime/runtime.h"

namespace teskan::app_lock {
namespace {

void send(const framework::ReplyHandle& reply, CallReply answer) {
    if (answer.success)
        reply.resolve(std::move(answer.json));
    else
        reply.reject(std::move(answer.json));
}

} // namespace

runtime::Task<void> app_lock_status(framework::ReplyHandle reply, StatusStep step) {
    // Awaiting the job gives the worker back until the tool has ended. The tool has no time limit, so
    // its run must not hold one of the pool's limited threads: a few hung runs would starve every
    // later call.
    auto outcome = co_await runtime::spawn_blocking_unbounded(step);
    send(reply, outcome ? status_reply(*outcome) : status_reply_for_failed_step(outcome.error().describe()));
}

runtime::Task<void> app_lock_authenticate(framework::CommandCall call, VerifyStep step) {
    const framework::ReplyHandle& reply = call.reply;
    if (!call.message.webview.belongs_to_webview_window()) {
        reply.reject_text(framework::not_a_webview_window_message);
        co_return;
    }
    // The reason must be text but is neither shown nor passed on: the tool has no way to show it.
    auto reason = framework::ipc::required_string(call.message.payload, "app_lock_authenticate", "reason");
    if (!reason) {
        reply.reject_text(reason.error());
        co_return;
    }
    auto outcome = co_await runtime::spawn_blocking([step] { return step(verify_time_limit); });
    send(reply, outcome ? authenticate_reply(*outcome)
                        : authenticate_reply_for_failed_step(outcome.error().describe()));
}

} // namespace teskan::app_lock
