#pragma once
// The shell's own lines on standard error.

#include <string_view>

namespace teskan::shell {

// Writes "TESKAN: <text>\n" in one piece, under the stream's lock.
void print_message(std::string_view text);

} // namespace teskan::shell
