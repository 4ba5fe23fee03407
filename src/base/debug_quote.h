#pragma once
// Text shown in messages as a debug view shows a string: a panic's message, a value of the wrong type.

#include <string>
#include <string_view>

namespace teskan {

// The text in double quotes: a double quote, a backslash, a line feed, a carriage return, a tab and NUL
// become \" \\ \n \r \t \0; every other control character (U+0000 to U+001F, U+007F to U+009F) becomes
// \u{hex} in lower-case hex without leading zeros. Malformed UTF-8 is first replaced by U+FFFD.
std::string quote_for_debug(std::string_view text);

} // namespace teskan
