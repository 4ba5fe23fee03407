/*
 * Builds the two fixed status records and serializes a record to compact JSON by hand; string
 * values are escaped through append_json_string.
 */
#include "app_lock/app_lock_status_reply.h"

#include "base/json_string.h"

namespace teskan::app_lock {

AppLockStatusRecord AppLockStatusRecord::enrolled() {
    // The reason is left empty, so the JSON is
    // {"available":true,"method":"fingerprint","reason":null}.
    return {true, std::string(method_fingerprint), {}};
}

AppLockStatusRecord AppLockStatusRecord::unavailable() {
    return {false, std::string(method_none), std::string(unavailable_text)};
}

std::string app_lock_status_reply_json(const AppLockStatusRecord& record) {
    std::string out = "{\"available\":";
    out += record.available ? "true" : "false";
    out += ",\"method\":";
    append_json_string(out, record.method);
    out += ",\"reason\":";
    // An absent reason is written as JSON null, not omitted, so the member is always present.
    if (record.reason)
        append_json_string(out, *record.reason);
    else
        out += "null";
    out += '}';
    return out;
}

} // namespace teskan::app_lock
