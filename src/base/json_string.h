#pragma once
// Text as a JSON string, written the one way every part of the shell writes it: quotation marks and
// backslashes escaped, U+0008, U+0009, U+000A, U+000C and U+000D as \b \t \n \f \r, other control
// characters as \u00xx in lower case, everything else (U+007F, "/", all of UTF-8) as itself.
// Malformed UTF-8 becomes U+FFFD first, so the output is always valid JSON.

#include <string>
#include <string_view>

namespace teskan {

void append_json_string(std::string& out, std::string_view text);
std::string json_string(std::string_view text);

} // namespace teskan
