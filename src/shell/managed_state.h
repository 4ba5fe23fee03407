#pragma once
// The shell's managed state, registered with the application at start-up.

#include "base/mutex.h"

#include <string>

namespace teskan::shell {

// The server address as server_url answers it; never changes after start-up.
struct ServerUrl {
    bool is_error = false; // true: text is the refusal message
    std::string text;      // the accepted URL's serialisation, or the refusal message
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
