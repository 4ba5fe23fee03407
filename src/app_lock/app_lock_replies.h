#pragma once
// The answers of the two app-lock commands, from what their blocking step gave. A step that did not
// complete (it panicked or was cancelled) still gets an answer of its own command's shape, built from
// the async runtime's description of the failed task ("task 7 was cancelled").

#include <string>
#include <string_view>

#include "app_lock/app_lock_status_reply.h"
#include "app_lock/fprintd_verify.h"

namespace teskan::app_lock {

// What a task sends through the call's reply handle: success or rejection, with the JSON text of the value.
struct CallReply {
    bool success = false;
    std::string json;

    bool operator==(const CallReply&) const = default;
};

// `app_lock_status` always succeeds: the record, or available false with the reason below.
AppLockStatusRecord status_record_for_failed_step(std::string_view failure_description);
CallReply status_reply(const AppLockStatusRecord& record);
CallReply status_reply_for_failed_step(std::string_view failure_description);

// `app_lock_authenticate`: true or false, or a rejection with a text.
CallReply authenticate_reply(const VerifyOutcome& outcome);
CallReply authenticate_reply_for_failed_step(std::string_view failure_description);

} // namespace teskan::app_lock
