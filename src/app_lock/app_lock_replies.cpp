#include "app_lock/app_lock_replies.h"

#include "base/json_string.h"

namespace teskan::app_lock {

AppLockStatusRecord status_record_for_failed_step(std::string_view failure_description) {
    return {false, std::string(method_none), "The check could not run: " + std::string(failure_description)};
}

CallReply status_reply(const AppLockStatusRecord& record) {
    return {true, app_lock_status_reply_json(record)};
}

CallReply status_reply_for_failed_step(std::string_view failure_description) {
    return status_reply(status_record_for_failed_step(failure_description));
}

CallReply authenticate_reply(const VerifyOutcome& outcome) {
    if (!outcome) return {false, json_string(outcome.error())};
    return {true, *outcome ? "true" : "false"};
}

CallReply authenticate_reply_for_failed_step(std::string_view failure_description) {
    return {false, json_string("The prompt could not run: " + std::string(failure_description))};
}

} // namespace teskan::app_lock
