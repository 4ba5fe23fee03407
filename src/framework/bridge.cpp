/*
 * Builds the script-message side of the bridge. bridge_script fills the page template with the
 * channel name and the run's invoke key. read_message turns a posted JSC object into a
 * BridgeMessage of key, command, payload and headers, and invoke_key_matches compares keys.
 * script_reply_handle wraps a WebKit reply so an answer can be given from any thread. Byte
 * payloads arrive as base64 and are decoded here, while JSON payloads are kept as their text.
 * Answers go back as an object with `ok` and `value`, where `value` is JSON text the page parses;
 * reply and context are sent and released on the main thread.
 */
#include "framework/bridge.h"

#include "framework/gobject_ptr.h"
#include "framework/json_text.h"
#include "framework/main_thread.h"

#include <memory>

namespace teskan::framework {
namespace {

using JscValuePtr = GObjectPtr<JSCValue>;

// The page half. It keeps its own references to postMessage and JSON, taken before any page script
// runs, so a page that replaces them later cannot see the key or the replies of other calls. A reply
// of undefined means the call was dropped without an answer: that promise stays pending.
constexpr std::string_view bridge_template = R"js((function () {
  "use strict";
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers[@CHANNEL@];
  if (!channel) return;
  const post = channel.postMessage.bind(channel);
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const key = @KEY@;
  const fromCharCode = String.fromCharCode;
  const toBase64 = window.btoa.bind(window);
  // Typed arrays reach the native side as plain objects with one member per element, so bytes
  // travel as base64 text.
  function base64Of(view) {
    const bytes = new Uint8Array(view.buffer, view.byteOffset, view.byteLength);
    if (typeof bytes.toBase64 === "function") return bytes.toBase64();
    let binary = "";
    for (let at = 0; at < bytes.length; at += 0x8000) {
      binary += fromCharCode.apply(null, bytes.subarray(at, at + 0x8000));
    }
    return toBase64(binary);
  }
  function messageOf(command, args, options) {
    const message = { key, cmd: String(command), headers: headersOf(options), bytes: false };
    if (args instanceof ArrayBuffer || ArrayBuffer.isView(args)) {
      message.payload = base64Of(ArrayBuffer.isView(args) ? args : new Uint8Array(args));
      message.bytes = true;
    } else {
      const text = stringify(args === undefined ? {} : args);
      message.payload = text === undefined ? "{}" : text;
    }
    return message;
  }
  function headersOf(options) {
    const out = {};
    const given = options && options.headers;
    if (given) {
      const entries = typeof given.entries === "function" ? given.entries() : Object.entries(given);
      for (const [name, value] of entries) out[String(name)] = String(value);
    }
    return out;
  }
  function invoke(command, args, options) {
    let message;
    try {
      message = messageOf(command, args, options);
    } catch (error) {
      return Promise.reject(error);
    }
    return post(message).then((reply) => {
      if (reply === undefined || reply === null) return new Promise(() => {});
      const value = parse(reply.value);
      if (reply.ok) return value;
      throw value;
    });
  }
  Object.defineProperty(window, "__TESKAN__", {
    value: Object.freeze({ invoke }),
    enumerable: false,
    configurable: false,
    writable: false,
  });
})();
)js";

// Replaces the first occurrence only; each marker appears once in the template.
void replace_once(std::string& text, std::string_view from, std::string_view to) {
    text.replace(text.find(from), from.size(), to);
}

// Wraps the returned reference so it is released with the pointer; callers check both for null and
// for the member's type.
JscValuePtr property(JSCValue* object, const char* name) {
    return JscValuePtr(jsc_value_object_get_property(object, name));
}

// Any non-string member, such as a number or object, is reported as a missing text member under
// its name.
Result<std::string> string_property(JSCValue* object, const char* name) {
    JscValuePtr value = property(object, name);
    if (!value || !jsc_value_is_string(value.get())) {
        return Err(std::string("the message has no text member \"") + name + "\"");
    }
    GCharPtr text(jsc_value_to_string(value.get()));
    return std::string(text.get());
}

// The bytes flag counts only when it is a real boolean true; anything else means the payload is
// JSON text. Decoded base64 may contain zero bytes, so the string is built from the returned size,
// not up to a terminator.
Result<ipc::InvokePayload> read_payload(JSCValue* message) {
    JscValuePtr value = property(message, "payload");
    JscValuePtr bytes_flag = property(message, "bytes");
    if (!value || !jsc_value_is_string(value.get())) return Err(std::string("the message has no text payload"));
    bool bytes = bytes_flag && jsc_value_is_boolean(bytes_flag.get()) && jsc_value_to_boolean(bytes_flag.get());
    if (bytes) {
        GCharPtr text(jsc_value_to_string(value.get()));
        gsize size = 0;
        GCharPtr decoded(reinterpret_cast<char*>(g_base64_decode(text.get(), &size)));
        return ipc::InvokePayload{ipc::InvokePayload::Bytes, std::string(decoded.get(), size)};
    }
    // Read as bytes so the JSON text keeps its exact length; a null data pointer, as for empty
    // bytes, becomes an empty string.
    GBytesPtr text(jsc_value_to_string_as_bytes(value.get()));
    gsize size = 0;
    auto* data = static_cast<const char*>(g_bytes_get_data(text.get(), &size));
    return ipc::InvokePayload{ipc::InvokePayload::Json, std::string(data ? data : "", size)};
}

// Missing or undefined headers mean none, and a non-object is an error. Every enumerated member
// must be a string, so one non-text value fails the whole message.
Result<Headers> read_headers(JSCValue* message) {
    Headers headers;
    JscValuePtr value = property(message, "headers");
    if (!value || jsc_value_is_undefined(value.get())) return headers;
    if (!jsc_value_is_object(value.get())) return Err(std::string("the headers are not an object"));
    std::unique_ptr<char*, CFree<g_strfreev>> names(jsc_value_object_enumerate_properties(value.get()));
    for (char** name = names.get(); name && *name; ++name) {
        Result<std::string> text = string_property(value.get(), *name);
        if (!text) return Err(std::string("a header value is not text"));
        headers.emplace_back(*name, std::move(text).value());
    }
    return headers;
}

// Owns its references to the reply and the context; both are released on the main thread, since
// the last copy of a reply handle may die on any thread.
struct PendingReply {
    WebKitScriptMessageReply* reply;
    JSCContext* context;

    // Takes its own references so the reply and its context outlive the signal handler that
    // delivered them.
    PendingReply(WebKitScriptMessageReply* r, JSCContext* c)
        : reply(webkit_script_message_reply_ref(r)), context(static_cast<JSCContext*>(g_object_ref(c))) {}
    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;
    ~PendingReply() {
        // The pointers are copied into the lambda because, when the release is posted, this object
        // is already gone by the time it runs.
        auto release = [reply = reply, context = context] {
            webkit_script_message_reply_unref(reply);
            g_object_unref(context);
        };
        if (is_main_thread()) {
            release();
        } else {
            post_to_main(release);
        }
    }

    // Runs on the main thread through the handle below. The GBytes borrows `json` without copying,
    // so it must not outlive this call.
    void send(bool ok, const std::string& json) {
        JscValuePtr object(jsc_value_new_object(context, nullptr, nullptr));
        JscValuePtr ok_value(jsc_value_new_boolean(context, ok));
        GBytesPtr bytes(g_bytes_new_static(json.data(), json.size()));
        JscValuePtr text(jsc_value_new_string_from_bytes(context, bytes.get()));
        jsc_value_object_set_property(object.get(), "ok", ok_value.get());
        jsc_value_object_set_property(object.get(), "value", text.get());
        webkit_script_message_reply_return_value(reply, object.get());
    }
};

} // namespace

// Each marker is replaced by the json_quote form of its value, so the page half reads the channel
// name and key as string literals.
std::string bridge_script(std::string_view invoke_key) {
    std::string script(bridge_template);
    replace_once(script, "@CHANNEL@", json_quote(bridge_channel));
    replace_once(script, "@KEY@", json_quote(invoke_key));
    return script;
}

// Freezes the shared object prototype so page scripts cannot add members that every object
// inherits.
std::string_view freeze_prototype_script() { return "Object.freeze(Object.prototype);"; }

// Checks only for an object with a text `key`, so the key can be tested before anything else is
// read.
Result<std::string> read_message_key(JSCValue* message) {
    if (!message || !jsc_value_is_object(message)) return Err(std::string("the message is not an object"));
    return string_property(message, "key");
}

// Reads in the order key, command, payload, headers, and returns the first failure's text
// unchanged.
Result<BridgeMessage> read_message(JSCValue* message) {
    BridgeMessage out;
    Result<std::string> key = read_message_key(message);
    if (!key) return Err(std::move(key).error());
    out.key = std::move(key).value();
    Result<std::string> command = string_property(message, "cmd");
    if (!command) return Err(std::move(command).error());
    out.command = std::move(command).value();
    Result<ipc::InvokePayload> payload = read_payload(message);
    if (!payload) return Err(std::move(payload).error());
    out.payload = std::move(payload).value();
    Result<Headers> headers = read_headers(message);
    if (!headers) return Err(std::move(headers).error());
    out.headers = std::move(headers).value();
    return out;
}

// An empty expected key never matches, so an unset key admits no call. A length mismatch returns
// at once. Otherwise every byte's difference is ORed together instead of stopping at the first
// mismatch, so the time taken does not depend on where the keys differ.
bool invoke_key_matches(std::string_view expected, std::string_view given) {
    if (expected.size() != given.size() || expected.empty()) return false;
    unsigned char difference = 0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        difference |= static_cast<unsigned char>(expected[i] ^ given[i]);
    }
    return difference == 0;
}

// The shared PendingReply lives as long as any copy of the handle or any posted send. Whatever
// thread calls the handle, the send itself is posted to the main thread.
ReplyHandle script_reply_handle(WebKitScriptMessageReply* reply, JSCContext* context) {
    auto pending = std::make_shared<PendingReply>(reply, context);
    return ReplyHandle([pending](bool ok, std::string json) {
        post_to_main([pending, ok, json = std::move(json)] { pending->send(ok, json); });
    });
}

} // namespace teskan::framework
