#pragma once
// Reading what the fingerprint tools print. Only two facts matter: a line that begins with "- #" after
// leading white space names an enrolled finger; a line containing "verify-match" reports a match.

#include <string_view>
#include <vector>

namespace teskan::app_lock {

// A line ends at "\n"; that "\n" and a "\r" right before it are not part of the line. A last piece
// without "\n" is a line too (and keeps a trailing "\r"); text ending in "\n" has no empty line after it.
std::vector<std::string_view> split_output_lines(std::string_view text);

// The raw bytes are decoded as UTF-8 first, each malformed sequence becoming U+FFFD.
bool lists_enrolled_finger(std::string_view output);
bool reports_verify_match(std::string_view output);

} // namespace teskan::app_lock
