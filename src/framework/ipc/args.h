#pragma once
// Decoding of a command's named arguments from what the page sent.
//
// The JSON payload is scanned, never built into a tree: an argument may be an array of 40 MiB
// elements. The whole payload is checked strictly (RFC 8259: no trailing commas, comments, leading
// zeros, raw control characters in strings, lone surrogates, invalid UTF-8; nesting at most 128
// deep); malformed JSON fails with a decoding reason that says what and where. When the top-level
// object holds the key more than once, the last member counts, as when the object is read into a
// map.
//
// Every failure is the full rejection text "invalid args `{key}` for command `{command}`: {reason}".
// Reasons:
//   "command {command} missing required key {key}"   member absent, or the payload is not an object
//   "command {command} expected a value for key {key} but the IPC call used a bytes payload"
//   "invalid type: {found}, expected {wanted}"         wanted: "a string", "a sequence", "u8"
//   "invalid value: integer `{n}`, expected u8"        an integer element outside 0..=255
// where {found} is "null", "boolean `true`", "integer `5`", "floating point `1.5`" (shortest
// round-trip digits without exponent, with ".0" when they have no fraction: 1e2 is `100.0`),
// "string \"...\"" (quotes, backslashes and control characters escaped), "sequence" or "map".
// A number is an integer when it has no fraction and no exponent and fits in 64 bits (unsigned, or
// signed when negative; "-0" is floating point); any other number is floating point.

#include "base/result.h"

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace teskan::framework::ipc {

// What a page sent as arguments: the JSON text of the arguments object, or raw bytes.
struct InvokePayload {
    enum Kind { Json, Bytes };
    using ByteMembers = std::vector<std::pair<std::string, std::vector<std::uint8_t>>>;

    InvokePayload() = default;
    InvokePayload(Kind k, std::string text, ByteMembers members = {})
        : kind(k), data(std::move(text)), byte_members(std::move(members)) {}

    Kind kind = Json;
    std::string data;
    // Members of the arguments object that came apart from the JSON text, as the bytes of an array of
    // integers 0..=255 (the page vouched for every element); `data` lacks them. Each decodes exactly
    // as that array written in the text would, and counts as the object's last member of its name.
    // Only when `data` is an object.
    ByteMembers byte_members;
};

// "invalid args `{key}` for command `{command}`: {reason}", the form of every argument rejection.
std::string invalid_args(std::string_view command, std::string_view key, std::string_view reason);

// A JSON string member.
Result<std::string> required_string(const InvokePayload& payload, std::string_view command,
                                    std::string_view key);

// Absent, null, or a payload that is not an object: none. A string: its text (empty included).
Result<std::optional<std::string>> optional_string(const InvokePayload& payload, std::string_view command,
                                                   std::string_view key);

// A JSON array of integers 0..=255, in order; the first bad element decides the message.
Result<std::vector<std::uint8_t>> byte_array(const InvokePayload& payload, std::string_view command,
                                             std::string_view key);

// The JSON text of the last member named `key` of the top-level object, the whole payload checked
// strictly; none when the member is absent or the payload is not an object. The error is the
// decoding reason alone.
Result<std::optional<std::string_view>> member_json(std::string_view text, std::string_view key);

// Several arguments in one pass over the payload, for commands whose payload may be large. Each is
// decoded as by the single forms above, an optional string absent or null yielding none, and the
// first argument in the order given that fails decides the rejection.
enum class ArgKind { String, OptionalString, Bytes };
struct ArgSpec {
    std::string_view key;
    ArgKind kind;
};
using ArgValue = std::variant<std::string, std::optional<std::string>, std::vector<std::uint8_t>>;
Result<std::vector<ArgValue>> decode_args(const InvokePayload& payload, std::string_view command,
                                          std::initializer_list<ArgSpec> specs);

} // namespace teskan::framework::ipc
