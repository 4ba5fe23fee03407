#include "framework/bridge/message.h"

#include "base/json_reader.h"
#include "framework/bridge/protocol.h"
#include "framework/gobject_ptr.h"
#include "framework/main_ref.h"
#include "framework/main_thread.h"
#include "framework/webkit_ptr.h"

#include "framework/acl/manifest.h"

#include <memory>
#include <optional>

namespace teskan::framework {
namespace {

using JscValuePtr = GObjectPtr<JSCValue>;

Result<Headers> parse_headers(std::string_view text) {
    Headers headers;
    if (text.empty()) return headers;
    acl::Json object = acl::Json::parse(text, nullptr, false);
    if (!object.is_object()) return Err(std::string("the headers are not a JSON object"));
    for (const auto& [name, value] : object.items()) {
        if (!value.is_string()) return Err(std::string("a header value is not text"));
        headers.emplace_back(name, value.get<std::string>());
    }
    return headers;
}

// The page writes the name as a JSON string. Half a surrogate pair is no text: it becomes U+FFFD,
// so that the call is still refused, or answered, under a name that can be shown.
std::optional<std::string> parse_command(std::string_view field) {
    JsonReader reader(field, {.replace_lone_surrogates = true});
    if (reader.peek() != '"') return std::nullopt;
    std::string name;
    if (!reader.read_string(name) || !reader.at_end()) return std::nullopt;
    return name;
}

// Owns its references to the reply and the context, released on the main thread: the last copy of
// a reply handle may die on any thread.
struct PendingReply {
    MainRef<WebKitScriptMessageReply, ScriptMessageReplyPtr::deleter_type> reply;
    MainRef<JSCContext> context;

    PendingReply(WebKitScriptMessageReply* r, JSCContext* c)
        : reply(ScriptMessageReplyPtr(webkit_script_message_reply_ref(r))),
          context(GObjectPtr<JSCContext>(static_cast<JSCContext*>(g_object_ref(c)))) {}

    void send(const std::string& frame) {
        GBytesPtr bytes(g_bytes_new_static(frame.data(), frame.size()));
        JscValuePtr text(jsc_value_new_string_from_bytes(context.get(), bytes.get()));
        webkit_script_message_reply_return_value(reply.get(), text.get());
    }
};

} // namespace

Result<GBytesPtr> message_text(JSCValue* message) {
    if (!message || !jsc_value_is_string(message)) return Err(std::string("the message is not text"));
    // As bytes: the text holds NUL separators, which a C string would end at.
    GBytesPtr text(jsc_value_to_string_as_bytes(message));
    if (!text) return Err(std::string("the message is not text"));
    return text;
}

std::string_view bytes_view(GBytes* bytes) {
    gsize size = 0;
    auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    return data ? std::string_view(data, size) : std::string_view();
}

std::string_view message_key(std::string_view text) {
    return text.substr(0, text.find('\0'));
}

Result<BridgeMessage> parse_message(std::string_view text) {
    auto malformed = [] { return Err(std::string("the message is not of the bridge's form")); };
    std::size_t key_end = text.find('\0');
    if (key_end == std::string_view::npos || key_end + 1 >= text.size()) return malformed();
    char kind = text[key_end + 1];
    if (kind != protocol::message_json && kind != protocol::message_bytes && kind != protocol::message_lane)
        return malformed();
    std::size_t command_start = key_end + 2;
    std::size_t command_end = text.find('\0', command_start);
    if (command_end == std::string_view::npos) return malformed();
    std::size_t headers_end = text.find('\0', command_end + 1);
    if (headers_end == std::string_view::npos) return malformed();

    BridgeMessage message;
    std::optional<std::string> command =
        parse_command(text.substr(command_start, command_end - command_start));
    if (!command) return malformed();
    message.command = std::move(*command);
    Result<Headers> headers = parse_headers(text.substr(command_end + 1, headers_end - command_end - 1));
    if (!headers) return Err(std::move(headers).error());
    message.headers = std::move(headers).value();
    std::string_view payload = text.substr(headers_end + 1);
    if (kind == protocol::message_lane) {
        // The lane field comes before the JSON text; the text itself may hold NUL only inside strings,
        // escaped, so the first NUL ends the field.
        std::size_t lane_end = payload.find('\0');
        if (lane_end == std::string_view::npos) return malformed();
        message.lane = std::string(payload.substr(0, lane_end));
        payload.remove_prefix(lane_end + 1);
        kind = protocol::message_json;
    }
    if (kind == protocol::message_json) {
        message.payload = ipc::InvokePayload{ipc::InvokePayload::Json, std::string(payload)};
    } else {
        // g_base64_decode wants a terminated string and skips what is not base64; the page script
        // writes nothing else.
        std::string encoded(payload);
        gsize size = 0;
        GCharPtr decoded(reinterpret_cast<char*>(g_base64_decode(encoded.c_str(), &size)));
        message.payload = ipc::InvokePayload{ipc::InvokePayload::Bytes, std::string(decoded.get(), size)};
    }
    return message;
}

bool invoke_key_matches(std::string_view expected, std::string_view given) {
    if (expected.size() != given.size() || expected.empty()) return false;
    unsigned char difference = 0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        difference |= static_cast<unsigned char>(expected[i] ^ given[i]);
    }
    return difference == 0;
}

std::string frame_of(char code, std::string_view text) {
    std::string frame;
    frame.reserve(1 + text.size());
    frame += code;
    frame += text;
    return frame;
}

FrameSender script_frame_sender(WebKitScriptMessageReply* reply, JSCContext* context) {
    auto pending = std::make_shared<PendingReply>(reply, context);
    return [pending](std::string frame) {
        // On the main thread the answer goes out at once, not wrapped in a task first.
        if (is_main_thread()) {
            guard_callback([&] { pending->send(frame); });
            return;
        }
        post_to_main([pending, frame = std::move(frame)] { pending->send(frame); });
    };
}

} // namespace teskan::framework
