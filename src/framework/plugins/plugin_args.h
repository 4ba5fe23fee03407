#pragma once
// Argument helpers the three plugins share, on top of the framework's strict payload decoding.
// Every failure is a full rejection text in the framework's form
// "invalid args `{key}` for command `{command}`: {reason}".

#include "base/result.h"
#include "framework/acl/manifest.h"
#include "framework/command.h"
#include "framework/ipc/args.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace teskan::framework::plugins {

using Json = acl::Json;

using ipc::invalid_args;

// One member of the arguments object, built into a small JSON tree; none when it is absent or null,
// or when the payload is not a JSON object. Only for small members: the payload is scanned without
// building anything else, so a large byte array beside it costs no tree.
Result<std::optional<Json>> optional_member(const ipc::InvokePayload& payload, std::string_view command,
                                            std::string_view key);

// What a type error names as found, in the framework's words: "null", "boolean `true`",
// "integer `5`", "floating point `1.5`", "string \"a\"", "sequence", "map".
std::string describe(const Json& value);

// A member of an options object: none when absent or null; a wrong type is refused with a reason
// that names the member ("... expected a boolean in `write`").
Result<std::optional<bool>> option_bool(const Json& options, std::string_view command, std::string_view key,
                                        std::string_view member);
Result<std::optional<std::string>> option_string(const Json& options, std::string_view command,
                                                 std::string_view key, std::string_view member);

// An optional boolean argument; none when absent or null.
Result<std::optional<bool>> optional_bool(const ipc::InvokePayload& payload, std::string_view command,
                                          std::string_view key);

// A required unsigned 32-bit integer argument.
Result<std::uint32_t> required_u32(const ipc::InvokePayload& payload, std::string_view command,
                                   std::string_view key);

// The value of a request header, names compared without regard to ASCII case; none when absent.
std::optional<std::string> header(const Headers& headers, std::string_view name);

// The rejection for a command a plugin publishes but does not carry out here.
std::string not_available(std::string_view plugin, std::string_view command, std::string_view why);

// Whether `command` is one of `names`.
bool is_one_of(std::string_view command, std::span<const std::string_view> names);

} // namespace teskan::framework::plugins
