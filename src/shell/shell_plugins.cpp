/*
 * Lists the shell's three plugins by name, each made by a lambda only when the setup hook calls
 * it. start_common matches these names to set its flags.
 */
#include "shell/setup_shell.h"

#include "framework/plugins/dialog_plugin.h"
#include "framework/plugins/fs_plugin.h"
#include "framework/plugins/notification_plugin.h"

namespace teskan::shell {

std::vector<PluginFactory> shell_plugins() {
    namespace plugins = framework::plugins;
    return {
        {"notification", [] { return plugins::notification_plugin(); }},
        {"dialog", [] { return plugins::dialog_plugin(); }},
        {"fs", [] { return plugins::fs_plugin(); }},
    };
}

} // namespace teskan::shell
