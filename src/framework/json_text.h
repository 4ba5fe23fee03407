#pragma once
// JSON text helpers for replies: the framework sends replies as JSON text, never as a tree.

#include <string>
#include <string_view>

namespace teskan::framework {

// The text as a JSON string literal: quotes, backslashes and control characters escaped; every
// other byte, UTF-8 included, is copied as it is.
std::string json_quote(std::string_view text);

} // namespace teskan::framework
