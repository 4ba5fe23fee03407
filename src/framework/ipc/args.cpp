/*
 * Decodes a command's named arguments from a page payload without building a JSON tree.
 * scan_members walks the top-level object once, validating the whole text, and lets a callback
 * decode or skip each member. lookup and decode_args use it to keep the last member of each wanted
 * name, and byte members carried beside the text then replace those results. required,
 * optional_string and decode_args turn what was found into a value or an invalid_args rejection,
 * in a fixed order: bytes payload, malformed JSON, missing member, then the value's own type or
 * range reason.
 */
#include "framework/ipc/args.h"

#include "base/byte_array_json.h"
#include "framework/ipc/json_messages.h"

#include <type_traits>
#include <utility>

namespace teskan::framework::ipc {

namespace {

std::string missing(std::string_view command, std::string_view key) {
    return "command " + std::string(command) + " missing required key " + std::string(key);
}

std::string bytes_payload(std::string_view command, std::string_view key) {
    return "command " + std::string(command) + " expected a value for key " + std::string(key) +
           " but the IPC call used a bytes payload";
}

// What one member's value decoded to: the value, or the reason it was refused.
template <class T> struct Decoded {
    // Engaged when the value was accepted; otherwise reason holds the type or range message.
    // Malformed JSON never lands here, because it travels as the JsonResult error instead.
    std::optional<T> value;
    std::string reason;
};

enum class Presence { Found, Absent, NotAnObject };

template <class T> struct Lookup {
    Presence presence = Presence::Absent;
    Decoded<T> decoded;
};

// Scans the whole payload strictly, calling read(name, reader) at the value of each member of a
// top-level object; read returns true when it consumed the value, false to have it skipped unbuilt.
// Yields whether the payload is an object.
template <class Read> JsonResult<bool> scan_members(std::string_view text, Read&& read) {
    JsonReader reader = payload_reader(text);
    reader.skip_white_space();
    // A non-object payload is still read to its end, so "[1] x" fails as malformed rather than
    // simply having no members.
    if (reader.peek() != '{') {
        if (auto r = reader.skip_value(); !r) return Err(r.error());
        if (auto r = reader.expect_end(); !r) return Err(r.error());
        return false;
    }
    std::string name;
    JsonResult<bool> more = reader.enter_object();
    // enter_object and next_member yield false when the object closes and an error on malformed
    // text, so "{}" runs the loop zero times.
    while (more && *more) {
        if (auto r = reader.read_member_name(name); !r) return Err(r.error());
        JsonResult<bool> consumed = read(name, reader);
        if (!consumed) return Err(consumed.error());
        if (!*consumed) {
            // Depth 1 because the skipped value sits inside the top-level object, which counts
            // toward the nesting limit.
            if (auto r = reader.skip_value(1); !r) return Err(r.error());
        }
        more = reader.next_member();
    }
    if (!more) return Err(more.error());
    if (auto r = reader.expect_end(); !r) return Err(r.error());
    return true;
}

// The value of the member named `key` (the last one counts), read by `decode`.
template <class T, class Decode>
JsonResult<Lookup<T>> lookup(std::string_view text, std::string_view key, Decode&& decode) {
    Lookup<T> result;
    auto object = scan_members(text, [&](const std::string& name, JsonReader& reader) -> JsonResult<bool> {
        if (name != key) return false;
        JsonResult<Decoded<T>> decoded = decode(reader);
        if (!decoded) return Err(decoded.error());
        // Each matching member overwrites the previous result, type errors included, so for
        // {"k":1,"k":"a"} the string wins and the earlier type error is dropped.
        result.presence = Presence::Found;
        result.decoded = std::move(decoded).value();
        return true;
    });
    if (!object) return Err(object.error());
    if (!*object) result.presence = Presence::NotAnObject;
    return result;
}

template <class T> JsonResult<Decoded<T>> wrong_type(JsonReader& reader, std::string_view wanted) {
    // Depth 1 again, since the wrong value is a member of the top-level object. describe_value
    // also consumes it, so the scan resumes after it.
    auto found = describe_value(reader, 1);
    if (!found) return Err(found.error());
    return Decoded<T>{std::nullopt, "invalid type: " + *found + ", expected " + std::string(wanted)};
}

JsonResult<Decoded<std::string>> decode_string(JsonReader& reader) {
    if (reader.peek() != '"') return wrong_type<std::string>(reader, "a string");
    std::string text;
    if (auto r = reader.read_string(text); !r) return Err(r.error());
    return Decoded<std::string>{std::move(text), {}};
}

using Bytes = std::vector<std::uint8_t>;

// Reads one number of a byte array: a byte, or the reason it is refused.
JsonResult<void> number_element(JsonReader& reader, std::uint8_t*& out, std::string& reason) {
    auto number = reader.read_number();
    if (!number) return Err(number.error());
    using Number = JsonReader::Number;
    // Only an unsigned integer up to 255 is written and advances out. A negative integer, a larger
    // one, or any floating point such as 1.0 or -0 sets reason and writes nothing.
    if (number->kind == Number::Unsigned && number->unsigned_value <= 255)
        *out++ = static_cast<std::uint8_t>(number->unsigned_value);
    else if (number->kind == Number::Unsigned)
        reason = "invalid value: integer `" + std::to_string(number->unsigned_value) + "`, expected u8";
    else if (number->kind == Number::Signed)
        reason = "invalid value: integer `" + std::to_string(number->signed_value) + "`, expected u8";
    else
        reason = "invalid type: floating point `" + format_float(number->float_value) + "`, expected u8";
    return {};
}

JsonResult<Decoded<Bytes>> decode_bytes(JsonReader& reader) {
    // Anything but an array is a type error naming what was found, for example "invalid type: map,
    // expected a sequence".
    if (reader.peek() != '[') return wrong_type<Bytes>(reader, "a sequence");
    const char* const begin = reader.text().data();
    const char* const end = begin + reader.text().size();
    Bytes bytes;
    std::string reason;
    JsonResult<bool> more = reader.enter_list();
    // A byte is kept only while every element before it was one, so only an array that starts with a
    // digit keeps any, and all of them stand before its first "]".
    if (more && *more && reader.peek() >= '0' && reader.peek() <= '9')
        bytes.resize(byte_array_elements_bound(begin + reader.position(), end) + plain_byte_numbers_overrun);
    // out is the write cursor into bytes and advances only for accepted bytes, so out -
    // bytes.data() is the count kept.
    std::uint8_t* out = bytes.data();
    while (more && *more) {
        char c = reader.peek();
        if (!reason.empty()) {
            // The first bad element decided the message; the rest is only checked.
            if (auto r = reader.skip_value(2); !r) return Err(r.error());
        } else if (c >= '0' && c <= '9') {
            // The common case: a run of plain numbers, each with its comma, read in bulk. The run ends
            // just after a comma, which the reader then takes as after any element.
            const char* const at = begin + reader.position();
            const char* const stop = read_plain_byte_numbers(at, end, out);
            if (stop != at) {
                reader.seek(static_cast<std::size_t>(stop - 1 - begin));
                more = reader.next_element();
                continue;
            }
            // When the bulk reader took nothing, as for 256 or 1.5, the element goes through
            // number_element to get its exact message.
            if (auto r = number_element(reader, out, reason); !r) return Err(r.error());
        } else if (c == '-') {
            // A leading '-' can never give a byte, but number_element still reads the number so
            // the reason says integer or floating point.
            if (auto r = number_element(reader, out, reason); !r) return Err(r.error());
        } else {
            // Depth 2 because the element sits in an array inside the top-level object.
            auto found = describe_value(reader, 2);
            if (!found) return Err(found.error());
            reason = "invalid type: " + *found + ", expected u8";
        }
        more = reader.next_element();
    }
    // A malformed array fails with the JSON error even after a reason was set, because the
    // remaining elements are still checked.
    if (!more) return Err(more.error());
    if (!reason.empty()) return Decoded<Bytes>{std::nullopt, std::move(reason)};
    // Trims the buffer, sized before reading, to the bytes actually written; [1,2] leaves two
    // bytes.
    bytes.resize(static_cast<std::size_t>(out - bytes.data()));
    return Decoded<Bytes>{std::move(bytes), {}};
}

JsonResult<Decoded<std::optional<std::string>>> decode_optional_string(JsonReader& reader) {
    using Optional = std::optional<std::string>;
    // null is accepted as a decoded value holding no string, so optional_string returns none for
    // it. Any other non-string gets the "a string" type error.
    if (reader.peek() == 'n') {
        if (auto r = reader.skip_value(1); !r) return Err(r.error());
        return Decoded<Optional>{Optional{}, {}};
    }
    auto text = decode_string(reader);
    if (!text) return Err(text.error());
    if (!text->value) return Decoded<Optional>{std::nullopt, std::move(text->reason)};
    return Decoded<Optional>{Optional{std::move(*text->value)}, {}};
}

// Any argument kind, as one variant.
JsonResult<Decoded<ArgValue>> decode_any(ArgKind kind, JsonReader& reader) {
    auto widen = [](auto decoded) -> JsonResult<Decoded<ArgValue>> {
        if (!decoded) return Err(decoded.error());
        if (!decoded->value) return Decoded<ArgValue>{std::nullopt, std::move(decoded->reason)};
        return Decoded<ArgValue>{ArgValue(std::move(*decoded->value)), {}};
    };
    switch (kind) {
    case ArgKind::String:
        return widen(decode_string(reader));
    case ArgKind::OptionalString:
        return widen(decode_optional_string(reader));
    case ArgKind::Bytes:
        // Bytes, and any value outside the listed kinds, reaches decode_bytes after the switch.
        break;
    }
    return widen(decode_bytes(reader));
}

// The member that came as bytes under `key`, the last of that name; null when there is none.
const Bytes* byte_member(const InvokePayload& payload, std::string_view key) {
    const Bytes* found = nullptr;
    for (const auto& [name, bytes] : payload.byte_members)
        if (name == key) found = &bytes;
    return found;
}

// A byte array as the decoder of each kind takes it: bytes for a byte array, else a type error.
template <class T> Decoded<T> from_byte_member(const Bytes& bytes) {
    if constexpr (std::is_same_v<T, Bytes>) {
        return Decoded<T>{bytes, {}};
    } else {
        // Covers both string kinds: an array where a string or null is wanted gets the same
        // message that describe_value would give for the text form.
        return Decoded<T>{std::nullopt, "invalid type: sequence, expected a string"};
    }
}

Decoded<ArgValue> from_byte_member(ArgKind kind, const Bytes& bytes) {
    if (kind == ArgKind::Bytes) return Decoded<ArgValue>{ArgValue(bytes), {}};
    return Decoded<ArgValue>{std::nullopt, "invalid type: sequence, expected a string"};
}

// The member that came as bytes takes the place of whatever the text held under its name.
template <class T>
void apply_byte_member(const InvokePayload& payload, std::string_view key, Lookup<T>& found) {
    // Byte members apply only to an object payload, so a non-object keeps its NotAnObject result.
    if (found.presence == Presence::NotAnObject) return;
    if (const Bytes* bytes = byte_member(payload, key))
        found = {Presence::Found, from_byte_member<T>(*bytes)};
}

// The rejection for a lookup that did not yield a value, in the order the reasons apply.
template <class T>
Result<T> required(const InvokePayload& payload, std::string_view command, std::string_view key,
                   JsonResult<Decoded<T>> (*decode)(JsonReader&)) {
    if (payload.kind == InvokePayload::Bytes)
        return Err(invalid_args(command, key, bytes_payload(command, key)));
    auto found = lookup<T>(payload.data, key, decode);
    // Malformed JSON is reported under this key with its place, ending in "at line L column C".
    if (!found) return Err(invalid_args(command, key, json_error_text(payload.data, found.error())));
    apply_byte_member(payload, key, *found);
    if (found->presence != Presence::Found) return Err(invalid_args(command, key, missing(command, key)));
    if (!found->decoded.value) return Err(invalid_args(command, key, found->decoded.reason));
    return std::move(*found->decoded.value);
}

} // namespace

Result<std::string> required_string(const InvokePayload& payload, std::string_view command,
                                    std::string_view key) {
    return required<std::string>(payload, command, key, &decode_string);
}

Result<std::optional<std::string>> optional_string(const InvokePayload& payload, std::string_view command,
                                                   std::string_view key) {
    using Optional = std::optional<std::string>;
    if (payload.kind == InvokePayload::Bytes)
        return Err(invalid_args(command, key, bytes_payload(command, key)));
    auto found = lookup<Optional>(payload.data, key, &decode_optional_string);
    if (!found) return Err(invalid_args(command, key, json_error_text(payload.data, found.error())));
    apply_byte_member(payload, key, *found);
    // Unlike required, absence and a non-object payload both give none instead of a rejection.
    if (found->presence != Presence::Found) return Optional{};
    if (!found->decoded.value) return Err(invalid_args(command, key, found->decoded.reason));
    return std::move(*found->decoded.value);
}

Result<std::vector<std::uint8_t>> byte_array(const InvokePayload& payload, std::string_view command,
                                             std::string_view key) {
    return required<Bytes>(payload, command, key, &decode_bytes);
}

Result<std::optional<std::string_view>> member_json(std::string_view text, std::string_view key) {
    std::optional<std::string_view> found;
    auto object = scan_members(text, [&](const std::string& name, JsonReader& reader) -> JsonResult<bool> {
        // Every member is consumed here, so start and the position after skip_value bound its
        // exact text.
        std::size_t start = reader.position();
        if (auto r = reader.skip_value(1); !r) return Err(r.error());
        // Reassigned on each match, so the last member wins. The view points into text, which must
        // outlive it.
        if (name == key) found = text.substr(start, reader.position() - start);
        return true;
    });
    if (!object) return Err(json_error_text(text, object.error()));
    return found;
}

Result<std::vector<ArgValue>> decode_args(const InvokePayload& payload, std::string_view command,
                                          std::initializer_list<ArgSpec> specs) {
    std::vector<Lookup<ArgValue>> found(specs.size());
    JsonResult<bool> object = true;
    if (payload.kind == InvokePayload::Json) {
        object =
            scan_members(payload.data, [&](const std::string& name, JsonReader& reader) -> JsonResult<bool> {
                std::size_t i = 0;
                // Linear search for the spec with this member's name. If i reaches specs.size(),
                // no spec wants the member and it is skipped unbuilt.
                for (const ArgSpec& spec : specs) {
                    if (spec.key == name) break;
                    ++i;
                }
                if (i == specs.size()) return false;
                JsonResult<Decoded<ArgValue>> decoded = decode_any(specs.begin()[i].kind, reader);
                if (!decoded) return Err(decoded.error());
                found[i] = {Presence::Found, std::move(decoded).value()};
                return true;
            });
        // Byte members are applied only once the text has proved to be a well-formed object.
        if (object && *object) {
            std::size_t i = 0;
            for (const ArgSpec& spec : specs) {
                if (const Bytes* bytes = byte_member(payload, spec.key))
                    found[i] = {Presence::Found, from_byte_member(spec.kind, *bytes)};
                ++i;
            }
        }
    }

    // The first argument, in the order given, that has no value decides the rejection.
    std::vector<ArgValue> values;
    values.reserve(specs.size());
    std::size_t i = 0;
    for (const ArgSpec& spec : specs) {
        Lookup<ArgValue>& arg = found[i++];
        // Checked inside the loop, so only the first spec's key is named. With no specs the loop
        // does not run and an empty vector is returned, whatever the payload.
        if (payload.kind == InvokePayload::Bytes)
            return Err(invalid_args(command, spec.key, bytes_payload(command, spec.key)));
        if (!object)
            return Err(invalid_args(command, spec.key, json_error_text(payload.data, object.error())));
        if (arg.presence != Presence::Found) {
            // An absent optional string, including one in a non-object payload, yields none; any
            // other kind is reported missing.
            if (spec.kind != ArgKind::OptionalString)
                return Err(invalid_args(command, spec.key, missing(command, spec.key)));
            values.emplace_back(std::optional<std::string>{});
            continue;
        }
        if (!arg.decoded.value) return Err(invalid_args(command, spec.key, arg.decoded.reason));
        values.push_back(std::move(*arg.decoded.value));
    }
    return values;
}

// For example, key "data", command "save" and reason "r" give "invalid args `data` for command
// `save`: r".
std::string invalid_args(std::string_view command, std::string_view key, std::string_view reason) {
    std::string text = "invalid args `";
    text += key;
    text += "` for command `";
    text += command;
    text += "`: ";
    text += reason;
    return text;
}

} // namespace teskan::framework::ipc
