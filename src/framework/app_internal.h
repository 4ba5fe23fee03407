#pragma once
// The application's state behind App and AppHandle. Internal to the framework.

#include "framework/acl/authority.h"
#include "framework/app.h"
#include "framework/bridge/bridge.h"
#include "framework/configuration.h"
#include "framework/gobject_ptr.h"
#include "framework/plugin.h"
#include "framework/state_map.h"
#include "framework/window.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace teskan::framework {

// Shared by every handle and read from any thread.
struct AppShared {
    AppShared(Configuration configuration, std::unique_ptr<StateMap> state_map);
    ~AppShared();
    AppShared(const AppShared&) = delete;
    AppShared& operator=(const AppShared&) = delete;

    const Configuration config;
    const std::unique_ptr<StateMap> states;
    acl::Authority authority;
    const std::unique_ptr<GMainLoop, CFree<g_main_loop_unref>> loop;
    std::atomic<int> exit_code{0};
    std::atomic<bool> exit_requested{false};
};

struct AppMainThread;

// The GTK side of one window.
struct WindowParts {
    AppMainThread* main_thread = nullptr;
    std::string label;
    std::string webview_label;
    GtkWindow* window = nullptr;      // owned by GTK's list of toplevels until destroyed
    WebKitWebView* webview = nullptr; // owned by the window
    GObjectPtr<WebKitUserContentManager> content;
    BridgeAttachment bridge;
    NavigationHandler navigation;
    bool destroyed = false;
};

// Used on the main thread only.
struct AppMainThread {
    App* owner = nullptr; // the App being run, for the setup hook
    std::shared_ptr<AppShared> shared;
    SetupHook setup;
    GObjectPtr<WebKitWebContext> web_context;
    GObjectPtr<GdkPixbuf> default_icon;
    std::map<std::string, Plugin, std::less<>> plugins;
    std::vector<std::string> plugin_scripts; // in the order the plugins were registered
    std::map<std::string, std::unique_ptr<Window>, std::less<>> windows;
    // Windows whose GTK side is gone. GTK reports that from inside a window's destruction, so the
    // objects are freed from a later turn of the main loop, or with the application.
    std::vector<std::unique_ptr<Window>> closed_windows;
    AttachedSourcePtr free_closed_windows;
    std::unique_ptr<Bridge> bridge;
    bool loop_running = false;

    ~AppMainThread();

    // The window is gone: its label is free at once, the object joins the closed windows.
    void window_destroyed(const std::string& label);
};

// Makes the window, its web view and their wiring, and starts loading its page.
Result<std::unique_ptr<Window>> make_window(AppMainThread& main_thread, WindowDescription description);

// The web context of one application: the private scheme and the website data location.
Result<GObjectPtr<WebKitWebContext>> make_web_context(const Configuration& config);

} // namespace teskan::framework
