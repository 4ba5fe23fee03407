/*
 * Builds replies whose value is a JSON string, quoting and escaping the text with json_string.
 */
#include "base/json_reply.h"

#include "base/json_string.h"

namespace teskan {

JsonReply JsonReply::success_text(std::string_view text) {
    return success(json_string(text));
}

JsonReply JsonReply::failure_text(std::string_view text) {
    return failure(json_string(text));
}

} // namespace teskan
