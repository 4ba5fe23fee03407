#pragma once
// Where a call goes once the access check admitted it: the plugin it names or the application's own
// handler. No GTK here.

#include "framework/command.h"
#include "framework/plugin.h"

#include <functional>
#include <string_view>

namespace teskan::framework {

using PluginLookup = std::function<const Plugin*(std::string_view name)>;

// A call admitted under the rules `call.access`: "plugin:NAME|cmd" to that plugin's handler with
// the command "cmd", any other name to `handler`. A call that nobody takes (an unknown plugin, a
// malformed plugin name, or a handler that declines) is rejected with "Command {} not found", a
// JSON string of the text with the full command name.
void deliver_call(CommandCall call, const CommandHandler& handler, const PluginLookup& find_plugin);

} // namespace teskan::framework
