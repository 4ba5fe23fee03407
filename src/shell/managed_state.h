#pragma once
// The shell's managed state, registered with the application at start-up.

#include "base/json_reply.h"
#include "base/mutex.h"

namespace teskan::shell {

// The server address as server_url answers it; never changes after start-up: the accepted URL's
// serialisation as a JSON string, or a rejection with the refusal message.
struct ServerUrl {
    JsonReply reply;
};

// Which optional plugins started; written once by the setup hook.
struct PluginFlags {
    bool notification = false;
    bool dialog = false;
    bool fs = false;
    bool barcode_scanner = false; // no such plugin is registered on this platform
    bool biometric = false;       // likewise
};
using LoadedPlugins = Mutex<PluginFlags>;

} // namespace teskan::shell
