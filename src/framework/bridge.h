#pragma once
// The command bridge between a page and the framework, over WebKit's script message handler with
// reply. Internal to the framework.

#include "base/result.h"
#include "framework/command.h"
#include "framework/ipc/args.h"
#include "framework/reply_handle.h"

#include <jsc/jsc.h>
#include <webkit2/webkit2.h>

#include <string>
#include <string_view>

namespace teskan::framework {

// The message handler's name: pages post to window.webkit.messageHandlers.<name>.
inline constexpr const char* bridge_channel = "teskan";

// Defines window.__TESKAN__.invoke(command, args, options) in the frame it runs in. Every message
// carries the key; the promise resolves with the reply value and rejects with the error value itself.
std::string bridge_script(std::string_view invoke_key);

// Freezes Object.prototype.
std::string_view freeze_prototype_script();

// What a page posted.
struct BridgeMessage {
    std::string key;
    std::string command;
    ipc::InvokePayload payload;
    Headers headers;
};

// Only the key is read: a message without the right key must get no further.
Result<std::string> read_message_key(JSCValue* message);
// The rest; an error when the message is not of the bridge's form.
Result<BridgeMessage> read_message(JSCValue* message);

// Compares in time independent of where the texts differ.
bool invoke_key_matches(std::string_view expected, std::string_view given);

// A handle that answers `reply` on the main thread with {ok, value}, the value as JSON text, which
// the page script parses. Takes its own references to both objects.
ReplyHandle script_reply_handle(WebKitScriptMessageReply* reply, JSCContext* context);

} // namespace teskan::framework
