/*
 * Decodes single members of an invoke payload, and members of options objects that are already
 * parsed, into optional or required typed values. Each failure becomes an invalid_args rejection
 * naming the command and key. optional_member finds one member's raw JSON text and parses only
 * that text; optional_bool and required_u32 use the same raw lookup, while option_bool and
 * option_string read a parsed Json object. describe gives type errors the same wording as the
 * framework's own decoding.
 */
#include "framework/plugins/plugin_args.h"

#include "framework/ipc/json_messages.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace teskan::framework::plugins {
namespace {

// Builds reasons such as "invalid type: integer `5`, expected a boolean", with the found part
// taken from describe.
std::string wrong_type(const Json& value, std::string_view wanted) {
    return "invalid type: " + describe(value) + ", expected " + std::string(wanted);
}

} // namespace

Result<std::optional<Json>> optional_member(const ipc::InvokePayload& payload, std::string_view command,
                                            std::string_view key) {
    // A bytes payload has no members, so every key counts as absent here rather than as an error.
    if (payload.kind == ipc::InvokePayload::Bytes) return std::optional<Json>();
    Result<std::optional<std::string_view>> text = ipc::member_json(payload.data, key);
    if (!text) return Err(invalid_args(command, key, text.error()));
    // No text for the key means the member is absent.
    if (!*text) return std::optional<Json>();
    // The reader has checked the text already, so this parse cannot fail on syntax.
    Json value = Json::parse(**text, nullptr, false);
    // Parsing with exceptions off yields a discarded value instead of throwing, and that is turned
    // into a rejection.
    if (value.is_discarded()) return Err(invalid_args(command, key, "the value is not valid JSON"));
    // A JSON null counts as absent, so {"k": null} and {} give the same empty result.
    if (value.is_null()) return std::optional<Json>();
    return std::optional<Json>(std::move(value));
}

// The value is dumped to compact text and read back through the payload reader, so describe_value
// sees it just as it sees payload data; if describing fails, a fixed phrase is used.
std::string describe(const Json& value) {
    // The same words as the framework's own decoding, taken from the value's JSON text.
    std::string text = value.dump();
    JsonReader reader = ipc::payload_reader(text);
    JsonResult<std::string> found = ipc::describe_value(reader);
    return found ? *found : "an unreadable value";
}

Result<std::optional<bool>> option_bool(const Json& options, std::string_view command, std::string_view key,
                                        std::string_view member) {
    auto it = options.find(member);
    // Absent and null members both give none, as in optional_member.
    if (it == options.end() || it->is_null()) return std::optional<bool>();
    // The member's name is appended to the reason, e.g. "invalid type: string \"x\", expected a
    // boolean in `silent`".
    if (!it->is_boolean()) {
        return Err(
            invalid_args(command, key, wrong_type(*it, "a boolean") + " in `" + std::string(member) + "`"));
    }
    return std::optional<bool>(it->get<bool>());
}

Result<std::optional<std::string>> option_string(const Json& options, std::string_view command,
                                                 std::string_view key, std::string_view member) {
    auto it = options.find(member);
    if (it == options.end() || it->is_null()) return std::optional<std::string>();
    if (!it->is_string()) {
        return Err(
            invalid_args(command, key, wrong_type(*it, "a string") + " in `" + std::string(member) + "`"));
    }
    return std::optional<std::string>(it->get<std::string>());
}

Result<std::optional<bool>> optional_bool(const ipc::InvokePayload& payload, std::string_view command,
                                          std::string_view key) {
    // Built on optional_member, so a bytes payload, an absent key and a null value all give none,
    // and only a present non-boolean is refused.
    Result<std::optional<Json>> value = optional_member(payload, command, key);
    if (!value) return Err(std::move(value).error());
    if (!*value) return std::optional<bool>();
    if (!(*value)->is_boolean()) return Err(invalid_args(command, key, wrong_type(**value, "a boolean")));
    return std::optional<bool>((*value)->get<bool>());
}

Result<std::uint32_t> required_u32(const ipc::InvokePayload& payload, std::string_view command,
                                   std::string_view key) {
    auto missing = [&] {
        return invalid_args(command, key,
                            "command " + std::string(command) + " missing required key " + std::string(key));
    };
    // Unlike the optional helpers, a bytes payload is refused here because the value is required.
    if (payload.kind == ipc::InvokePayload::Bytes) {
        return Err(invalid_args(command, key,
                                "command " + std::string(command) + " expected a value for key " +
                                    std::string(key) + " but the IPC call used a bytes payload"));
    }
    Result<std::optional<std::string_view>> text = ipc::member_json(payload.data, key);
    if (!text) return Err(invalid_args(command, key, text.error()));
    if (!*text) return Err(missing());
    Json value = Json::parse(**text, nullptr, false);
    // Range cases: 4294967295 is accepted; 4294967296 is unsigned but too large and reaches the
    // "invalid value" branch, as does -1, which is an integer but not unsigned; 1.5 is neither, so
    // it is refused as a wrong type ("floating point `1.5`").
    if (value.is_number_unsigned() &&
        value.get<std::uint64_t>() <= std::numeric_limits<std::uint32_t>::max()) {
        return static_cast<std::uint32_t>(value.get<std::uint64_t>());
    }
    if (value.is_number_integer()) {
        return Err(invalid_args(command, key, "invalid value: " + describe(value) + ", expected u32"));
    }
    return Err(invalid_args(command, key, wrong_type(value, "u32")));
}

std::optional<std::string> header(const Headers& headers, std::string_view name) {
    auto same = [&](std::string_view other) {
        // Passing both ranges to std::equal also requires equal lengths. Only ASCII A to Z are
        // lowered, so "Content-Type" matches "content-type".
        return std::equal(name.begin(), name.end(), other.begin(), other.end(), [](char a, char b) {
            auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
            return lower(a) == lower(b);
        });
    };
    // With repeated names, the first match in the container's order is returned.
    for (const auto& [key, value] : headers)
        if (same(key)) return value;
    return std::nullopt;
}

// For example, ("notification", "cancel", "on Linux") gives "the notification command `cancel` is
// not available on Linux".
std::string not_available(std::string_view plugin, std::string_view command, std::string_view why) {
    return "the " + std::string(plugin) + " command `" + std::string(command) + "` is not available " +
           std::string(why);
}

bool is_one_of(std::string_view command, std::span<const std::string_view> names) {
    // Linear search with exact, case-sensitive comparison.
    return std::find(names.begin(), names.end(), command) != names.end();
}

} // namespace teskan::framework::plugins
