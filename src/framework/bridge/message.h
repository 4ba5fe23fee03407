#pragma once
// How a call and its answer are framed on the bridge's script-message channel. Internal to the
// framework.
//
// Each way is one string, since every member WebKit's conversion has to read costs more than the
// whole text of a small call:
//   page to framework: key NUL kind command NUL headers NUL payload
//     command: the name as a JSON string, so that any text, NUL included, passes.
//     kind "j": the payload is the JSON text of the arguments; "b": base64 of raw bytes;
//     "J": a lane field (lane.h), NUL, then the JSON text of the arguments.
//     headers: empty, or a JSON object of strings.
//   framework to page: "1" (resolved) or "0" (rejected), then the reply as JSON text; or one of the
//     bytes lane's answers (lane.h). protocol.h names the codes and kinds.

#include "base/result.h"
#include "framework/command.h"
#include "framework/gobject_ptr.h"
#include "framework/ipc/args.h"

#include <jsc/jsc.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace teskan::framework {

// What a page posted.
struct BridgeMessage {
    std::string command;
    ipc::InvokePayload payload;
    Headers headers;
    std::optional<std::string> lane; // the lane field of a "J" message
};

// The text a page posted, as UTF-8 bytes; an error when it posted something else.
Result<GBytesPtr> message_text(JSCValue* message);
std::string_view bytes_view(GBytes* bytes);
// The key the text starts with: the only part read before the key is checked.
std::string_view message_key(std::string_view text);
// The rest; an error when the text is not of the bridge's form.
Result<BridgeMessage> parse_message(std::string_view text);

// Compares in time independent of where the texts differ.
bool invoke_key_matches(std::string_view expected, std::string_view given);

// Sends one answer to the page, a frame: a one-character code and the text after it, in one
// string. A large text is built behind its code from the start, so that sending it never moves it
// to put the code in front. Any thread.
using FrameSender = std::function<void(std::string frame)>;

// The frame of `code` and a text made elsewhere; copies the text.
std::string frame_of(char code, std::string_view text);

// A sender that answers `reply` on the main thread. Takes its own references to both objects.
FrameSender script_frame_sender(WebKitScriptMessageReply* reply, JSCContext* context);

} // namespace teskan::framework
