#pragma once
// Where a call goes once the page's key has been checked: the access check, then the plugin it
// names or the application's own handler. No GTK here.

#include "framework/acl/authority.h"
#include "framework/command.h"
#include "framework/plugin.h"

#include <functional>
#include <string_view>

namespace teskan::framework {

using PluginLookup = std::function<const Plugin*(std::string_view name)>;

// In order: the access check ("Command {} not allowed by ACL"); "plugin:NAME|cmd" to that plugin's
// handler with the command "cmd", any other name to `handler`; a call that nobody takes (an unknown
// plugin, a malformed plugin name, or a handler that declines) is rejected with "Command {} not
// found". Every rejection is a JSON string of the text, with the full command name.
void route_call(CommandCall call, const acl::Caller& caller, const acl::Authority& authority,
                const CommandHandler& handler, const PluginLookup& find_plugin);

// The same for a call the access check admitted already, with `call.access` its rules: for a call
// whose arguments arrive after the decision.
void deliver_call(CommandCall call, const CommandHandler& handler, const PluginLookup& find_plugin);

} // namespace teskan::framework
