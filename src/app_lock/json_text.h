#pragma once
// Writing JSON string literals by hand: the replies are three members long and need no document tree.

#include <string>
#include <string_view>

namespace teskan::app_lock {

// Appends text as a JSON string: quotes, backslashes and control characters escaped (short forms where
// JSON has them, else \u00xx), everything else as is. Bytes that are not UTF-8 become U+FFFD, so the
// result is always valid JSON.
void append_json_string(std::string& out, std::string_view text);
std::string json_string(std::string_view text);

} // namespace teskan::app_lock
