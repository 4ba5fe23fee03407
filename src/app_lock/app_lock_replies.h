#pragma once
// The answers of the two app-lock commands, from what their blocking step gave. A step that did not
// complete (it panicked or was cancelled) still gets an answer of its own command's shape, built from
// the async runtime's description of the failed task ("task 7 was cancelled").

#include <string_view>

#include "app_lock/app_lock_status_reply.h"
#include "app_lock/fprintd_verify.h"
#include "base/json_reply.h"

namespace teskan::app_lock {

// `app_lock_status` always succeeds: the record, or available false with the reason below.
AppLockStatusRecord status_record_for_failed_step(std::string_view failure_description);
JsonReply status_reply(const AppLockStatusRecord& record);
JsonReply status_reply_for_failed_step(std::string_view failure_description);

// `app_lock_authenticate`: true or false, or a rejection with a text.
JsonReply authenticate_reply(const VerifyOutcome& outcome);
JsonReply authenticate_reply_for_failed_step(std::string_view failure_description);

} // namespace teskan::app_lock
