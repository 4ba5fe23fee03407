#pragma once
// The bridge's side of reading JSON arguments: how strictly a payload is read, where a malformed one
// went wrong, and how a type error names the value it found.

#include "base/json_reader.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace teskan::framework::ipc {

// A payload is held to what a reader that builds every value accepts: deeper nesting is refused
// rather than risking the stack, and so is a number too large for a double.
inline constexpr std::size_t max_json_depth = 128;
JsonReader payload_reader(std::string_view text);

// The description of the fault followed by " at line L column C" (1-based, columns in bytes).
std::string json_error_text(std::string_view text, const JsonError& error);

// Reads one value and says what it is, as a type error names what it found: "null",
// "boolean `true`", "integer `5`", "floating point `1.5`", "string \"a\"", "sequence", "map".
// `depth` is the nesting of the value's container.
JsonResult<std::string> describe_value(JsonReader& reader, std::size_t depth = 0);

// "floating point" text of a number: shortest round-trip digits, positional, with ".0" when there
// is no fraction.
std::string format_float(double value);

} // namespace teskan::framework::ipc
