/*
 * Routes an admitted call by its command name: a name with the plugin prefix is split at its first
 * bar into plugin name and inner command, and any other name goes to the application handler. A
 * local copy of the reply handle lets the router reject the call itself when nobody takes it.
 */
#include "framework/bridge/router.h"

namespace teskan::framework {
namespace {

constexpr std::string_view plugin_prefix = "plugin:";

} // namespace

void deliver_call(CommandCall call, const CommandHandler& handler, const PluginLookup& find_plugin) {
    // The framework keeps its own reference so that it can answer a call that nobody took.
    const ReplyHandle reply = call.reply;
    // Copied before the call is moved out, because the rejection text carries the full name with
    // its prefix.
    const std::string name = call.message.command;
    bool taken = false;
    if (std::string_view(name).starts_with(plugin_prefix)) {
        std::string_view rest = std::string_view(name).substr(plugin_prefix.size());
        std::size_t bar = rest.find('|');
        if (bar != std::string_view::npos) {
            const Plugin* plugin = find_plugin ? find_plugin(rest.substr(0, bar)) : nullptr;
            if (plugin && plugin->commands) {
                // The plugin sees only the part after the bar: "plugin:fs|read" becomes "read".
                call.message.command = std::string(rest.substr(bar + 1));
                taken = plugin->commands(std::move(call));
            }
        }
    } else if (handler) {
        taken = handler(std::move(call));
    }
    if (!taken) reply.reject_text("Command " + name + " not found");
}

} // namespace teskan::framework
