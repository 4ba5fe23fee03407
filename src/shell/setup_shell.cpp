/*
 * Sets the shell up inside the running application. start_common points the crash file at the data
 * directory, registers each plugin and copies which ones started into the LoadedPlugins state.
 * setup_shell then grants the accepted server's origin the hosted-app capability and opens the
 * main window, while setup_probe opens the probe window instead. Plugin and grant failures are
 * only printed, and only a failed window creation is returned as an error.
 */
#include "shell/setup_shell.h"

#include "base/data_directory.h"
#include "shell/crash_hook.h"
#include "shell/managed_state.h"
#include "shell/messages.h"
#include "shell/navigation.h"

#include "config/app_acl.h"
#include "framework/private_scheme.h"

namespace teskan::shell {
namespace {

framework::WindowDescription main_window(std::optional<url::Url> server) {
    framework::WindowDescription window;
    window.label = "main";
    window.webview_label = "main";
    window.page = framework::WindowPage::app("index.html");
    window.title = "TESKAN";
    window.inner_size = framework::LogicalSize{1440.0, 900.0};
    window.min_inner_size = framework::LogicalSize{360.0, 560.0};
    window.resizable = true;
    // The handler keeps its own copy of the server address. When the address was refused it holds
    // none, so only the launcher and about:blank pass.
    window.navigation_handler = NavigationClosure(std::move(server));
    return window;
}

framework::WindowDescription probe_window() {
    framework::WindowDescription window;
    window.label = "probe";
    window.webview_label = "probe";
    window.page = framework::WindowPage::app("probe.html");
    window.title = "TESKAN probe";
    window.inner_size = framework::LogicalSize{1024.0, 768.0};
    // The probe measures; it never leaves its page.
    window.navigation_handler = [](const url::Url& candidate) {
        // Only about:blank and the private scheme's /probe.html pass. Unlike in the main window,
        // the probe page over http(s) on the local host is refused.
        return candidate.href() == "about:blank" ||
               (candidate.scheme() == framework::private_scheme && candidate.path() == "/probe.html");
    };
    return window;
}

// Crash file, plugins and their flags: the start every program of the shell shares.
void start_common(framework::App& app, const std::vector<PluginFactory>& plugins) {
    // Nothing is created on disk here: the crash hook makes the directory when it first writes.
    if (auto data = app.app_data_directory()) {
        // Gives "<data>/crash/last-crash.txt"; without a data directory no crash file path is set.
        set_crash_file_path(join_path(join_path(*data, "crash"), "last-crash.txt"));
    }

    PluginFlags started;
    for (const PluginFactory& plugin : plugins) {
        bool ok = report_plugin_start(plugin.name, app.register_plugin(plugin.make()));
        // Only these three names set a flag, so barcode_scanner and biometric stay false.
        if (plugin.name == "notification") started.notification = ok;
        if (plugin.name == "dialog") started.dialog = ok;
        if (plugin.name == "fs") started.fs = ok;
    }

    if (LoadedPlugins* loaded = app.state<LoadedPlugins>()) {
        auto flags = loaded->lock();
        // A poisoned lock leaves the flags at their defaults, all false.
        if (!flags.poisoned()) *flags = started;
    }
}

} // namespace

bool report_plugin_start(std::string_view name, Result<void> outcome) {
    if (outcome) return true;
    // For example: "the fs plugin did not start and is turned off: <error>".
    print_message("the " + std::string(name) + " plugin did not start and is turned off: " + outcome.error());
    return false;
}

std::string server_origin_pattern(const url::Url& address) {
    url::Origin origin = address.origin();
    std::string pattern = std::string(origin.scheme()) + "://" + origin.host()->serialization();
    std::uint16_t default_port = origin.scheme() == "https" ? 443 : 80;
    if (origin.port() != default_port) pattern += ":" + std::to_string(origin.port());
    pattern += "/*";
    return pattern;
}

framework::acl::Capability hosted_app_capability(std::string origin_pattern) {
    framework::acl::Capability capability;
    capability.identifier = "hosted-app";
    capability.remote_urls = {std::move(origin_pattern)};
    capability.windows = {"main"};
    capability.permissions = config::hosted_app_permissions();
    // Notifications, and saving a file the user picks.
    for (const char* plugin_permission :
         {"notification:allow-is-permission-granted", "notification:allow-request-permission",
          "notification:allow-notify", "dialog:allow-save", "fs:allow-write-file"})
        capability.permissions.emplace_back(plugin_permission);
    return capability;
}

Result<void> setup_shell(framework::App& app, server::ServerAddressResult address,
                         const std::vector<PluginFactory>& plugins) {
    start_common(app, plugins);

    std::optional<url::Url> server;
    if (address.is_accepted()) {
        server = address.url();
        // A refused grant is only printed, and the main window is still created without it.
        auto granted = app.authority().add_capability(hosted_app_capability(server_origin_pattern(*server)));
        if (!granted) print_message("the hosted-app capability was refused: " + granted.error());
    }

    auto window = app.create_window(main_window(std::move(server)));
    if (!window) return Err(std::move(window).error());
    return {};
}

} // namespace teskan::shell

namespace teskan::shell {

Result<void> setup_probe(framework::App& app, const std::vector<PluginFactory>& plugins) {
    start_common(app, plugins);
    auto window = app.create_window(probe_window());
    if (!window) return Err(std::move(window).error());
    return {};
}

} // namespace teskan::shell
