#pragma once
// Owners for WebKit's reference-counted boxed types, on the terms of gobject_ptr.h: each adopts the
// reference it is handed. Apart from gobject_ptr.h so that the GLib-only users need no WebKit headers.

#include "framework/gobject_ptr.h"

#include <webkit2/webkit2.h>

namespace teskan::framework {

using UserScriptPtr = std::unique_ptr<WebKitUserScript, CFree<webkit_user_script_unref>>;
using ScriptMessageReplyPtr =
    std::unique_ptr<WebKitScriptMessageReply, CFree<webkit_script_message_reply_unref>>;

} // namespace teskan::framework
