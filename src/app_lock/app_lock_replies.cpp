/*
 * Turns what the two app-lock steps gave into JsonReply values. A failed status step still
 * produces a successful reply with available false, while a failed authenticate step produces a
 * failure text.
 */
#include "app_lock/app_lock_replies.h"

#include <string>

namespace teskan::app_lock {

AppLockStatusRecord status_record_for_failed_step(std::string_view failure_description) {
    // For example, the reason becomes "The check could not run: task 7 was cancelled", and the
    // method is "none".
    return {false, std::string(method_none), "The check could not run: " + std::string(failure_description)};
}

JsonReply status_reply(const AppLockStatusRecord& record) {
    return JsonReply::success(app_lock_status_reply_json(record));
}

JsonReply status_reply_for_failed_step(std::string_view failure_description) {
    return status_reply(status_record_for_failed_step(failure_description));
}

JsonReply authenticate_reply(const VerifyOutcome& outcome) {
    // The error of the verify outcome is passed through as the rejection text; on success the body
    // is the bare JSON literal true or false.
    if (!outcome) return JsonReply::failure_text(outcome.error());
    return JsonReply::success(*outcome ? "true" : "false");
}

JsonReply authenticate_reply_for_failed_step(std::string_view failure_description) {
    return JsonReply::failure_text("The prompt could not run: " + std::string(failure_description));
}

} // namespace teskan::app_lock
