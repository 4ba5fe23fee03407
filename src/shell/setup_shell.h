#pragma once
// The shell's one-time set-up inside the running application: crash file, plugins, the hosted
// application's grant, and the main window on the launcher.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "framework/acl/capability.h"
#include "framework/app.h"
#include "framework/plugin.h"
#include "server/server_address.h"

namespace teskan::shell {

// A plugin to register, by name, made when the hook runs.
struct PluginFactory {
    std::string name;
    std::function<framework::Plugin()> make;
};

// notification, dialog and fs, in that order.
std::vector<PluginFactory> shell_plugins();

// Runs once when the event loop is ready. Only a failure to create the main window is an error.
Result<void> setup_shell(framework::App& app, server::ServerAddressResult address,
                         const std::vector<PluginFactory>& plugins);

// The probe program's set-up: the same crash file and plugins, then one window labelled "probe" on
// the embedded probe page, whose grants come from the build-time configuration.
Result<void> setup_probe(framework::App& app, const std::vector<PluginFactory>& plugins);

// True when the plugin started; otherwise prints why it is turned off and yields false.
bool report_plugin_start(std::string_view name, Result<void> outcome);

// "scheme://host[:port]/*" for the origin of an accepted address; the port only when not the default.
std::string server_origin_pattern(const url::Url& address);

// The run-time grant of the hosted application's commands and plugin permissions to window "main".
framework::acl::Capability hosted_app_capability(std::string origin_pattern);

} // namespace teskan::shell
