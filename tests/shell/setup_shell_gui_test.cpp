/*
 * Runs setup_shell against a freshly built App and checks what it leaves behind. It checks which
 * plugins started (recorded in LoadedPlugins) and which commands the authority admits for which
 * window and page. It also checks the main window's title, size and X11 class, and the one-line
 * stderr report of a plugin that fails to start. SetUp builds each App with XDG_DATA_HOME pointed
 * at a per-process temporary directory, which TearDownTestSuite removes. Environment overrides
 * decide whether the notification plugin can reach a session bus. Two standalone tests cover
 * server_origin_pattern and report_plugin_start.
 */
#include "shell/setup_shell.h"

#include <gtest/gtest.h>

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <stdlib.h>

#include "config/build_configuration.h"
#include "session_bus.h"
#include "shell/crash_hook.h"
#include "shell/managed_state.h"

namespace teskan::shell {
namespace {

using framework::acl::Caller;

// Its command handler claims no call. Its setup returns the given failure as an error, or succeeds
// when failure is empty.
framework::Plugin fake_plugin(std::string name, std::optional<std::string> failure) {
    framework::Plugin plugin;
    plugin.name = std::move(name);
    plugin.commands = [](framework::CommandCall) { return false; };
    plugin.setup = [failure](framework::App&, const framework::acl::Json&) -> Result<void> {
        if (failure) return Err(*failure);
        return {};
    };
    return plugin;
}

// Only fs fails, so one plugin turns off while the rest stay on; plugins absent from this list end
// up off, as the flags below show.
std::vector<PluginFactory> plugins_with_failing_fs() {
    return {
        {"notification", [] { return fake_plugin("notification", std::nullopt); }},
        {"dialog", [] { return fake_plugin("dialog", std::nullopt); }},
        {"fs", [] { return fake_plugin("fs", "no file system here"); }},
    };
}

using framework::testing::PrivateSessionBus;
using framework::testing::ScopedEnv;

// Checks a server address variable against a fallback, as setup_shell receives it; std::nullopt
// passes no variable at all.
server::ServerAddressResult address(std::optional<std::string> variable) {
    return server::check_server_address(variable, "https://fallback.example.test/");
}

// A data directory of this process's own, for the suite: the web views keep their data in it, and
// the crash file's place, which the first setup in a process fixes, lies in it. Another run of these
// tests beside this one has its own.
const std::string& data_home() {
    // A static local, made on first call, so every test and TearDownTestSuite see the same path.
    // mkdtemp rewrites the XXXXXX in place, hence pattern.data().
    static const std::string path = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "teskan-setup-shell-XXXXXX").string();
        // Throws rather than return a path that was never created.
        if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary directory");
        return pattern;
    }();
    return path;
}

class SetupShellTest : public testing::Test {
  protected:
    static void TearDownTestSuite() {
        // Errors are ignored so a failed cleanup cannot fail the suite.
        std::error_code ignored;
        std::filesystem::remove_all(data_home(), ignored);
    }

    void SetUp() override {
        // Set before the App is built and set up, since the web view data and crash file place
        // come from it; the 1 overrides any inherited value.
        setenv("XDG_DATA_HOME", data_home().c_str(), 1);
        framework::AppBuilder builder;
        // Managed before build so setup_shell has a LoadedPlugins state to record its started
        // plugins in.
        builder.manage_in_place<LoadedPlugins>();
        auto built = builder.build(config::build_configuration(config::embedded_asset_table()));
        ASSERT_TRUE(built) << built.error();
        // Kept in an optional so each test's App is built in SetUp, where ASSERT can stop on a
        // failed build.
        m_app.emplace(std::move(built).value());
    }

    bool admitted(std::string_view command, std::string window, std::string page, bool local) {
        // The window label fills both of Caller's first two fields, as for the main window, whose
        // web view label is also main.
        return bool(m_app->authority().check(command, Caller{window, window, std::move(page), local}));
    }

    std::optional<framework::App> m_app;
};

TEST_F(SetupShellTest, AcceptedAddressGrantsTheHostedAppAndOpensTheMainWindow) {
    // Capturing stderr shows the fs failure is reported as exactly one line and nothing else is
    // printed.
    testing::internal::CaptureStderr();
    // 8443 is not the https default port, so the granted origin keeps it. A page on example.test
    // without the port falls outside it.
    auto result = setup_shell(*m_app, address("https://example.test:8443/app"), plugins_with_failing_fs());
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "TESKAN: the fs plugin did not start and is turned off: no file system here\n");
    ASSERT_TRUE(result) << result.error();

    {
        // Scoped so the lock is released at the block's end, before the authority checks.
        auto flags = m_app->state<LoadedPlugins>()->lock();
        EXPECT_TRUE(flags->notification);
        EXPECT_TRUE(flags->dialog);
        EXPECT_FALSE(flags->fs);
        EXPECT_FALSE(flags->barcode_scanner);
        EXPECT_FALSE(flags->biometric);
    }
    // The crash file lies under the temporary XDG_DATA_HOME, so setup took its place from there.
    EXPECT_EQ(crash_file_path(), data_home() + "/org.holloweskarn.teskan/crash/last-crash.txt");

    // Every page of the server's origin in "main", and the launcher, hold the fourteen grants.
    for (auto [page, local] : {std::pair{"https://example.test:8443/elsewhere?q", false},
                               std::pair{"teskan://localhost/index.html", true}}) {
        // Each command is admitted from both the hosted page and the local launcher. The fs
        // commands stay granted although the fs plugin failed.
        for (const char* command :
             {"native_capabilities", "queue_put", "queue_list", "queue_get", "queue_remove", "queue_stats",
              "queue_location", "app_lock_status", "app_lock_authenticate",
              "plugin:notification|is_permission_granted", "plugin:notification|request_permission",
              "plugin:notification|notify", "plugin:dialog|save", "plugin:fs|write_file", "plugin:fs|open",
              "plugin:fs|write"}) {
            EXPECT_TRUE(admitted(command, "main", page, local)) << command << " on " << page;
        }
        // report_probe is outside the grant on both pages, as is dialog's open, while dialog's
        // save is granted.
        EXPECT_FALSE(admitted("report_probe", "main", page, local)) << page;
        EXPECT_FALSE(admitted("plugin:dialog|open", "main", page, local)) << page;
    }
    // server_url is admitted for the local launcher page but not for the hosted origin.
    EXPECT_FALSE(admitted("server_url", "main", "https://example.test:8443/", false));
    EXPECT_TRUE(admitted("server_url", "main", "teskan://localhost/index.html", true));
    EXPECT_FALSE(admitted("queue_put", "main", "https://example.test/", false));
    // Grants are tied to the window: a local page in a probe or other window is refused.
    EXPECT_FALSE(admitted("queue_get", "probe", "teskan://localhost/probe.html", true));
    EXPECT_FALSE(admitted("queue_put", "other", "teskan://localhost/index.html", true));

    framework::Window* window = m_app->window("main");
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->webview_label(), "main");
    EXPECT_STREQ(gtk_window_get_title(window->gtk_window()), "TESKAN");
    EXPECT_TRUE(gtk_window_get_resizable(window->gtk_window()));
    int width = 0, height = 0;
    gtk_window_get_default_size(window->gtk_window(), &width, &height);
    EXPECT_EQ(width, 1440);
    EXPECT_EQ(height, 900);
}

TEST_F(SetupShellTest, RefusedAddressGrantsNothingAndStillOpensTheLauncher) {
    PrivateSessionBus bus;
    testing::internal::CaptureStderr();
    // An http address is refused, so no hosted grants are made. With a private session bus,
    // shell_plugins() starts every real plugin.
    auto result = setup_shell(*m_app, address("http://example.test"), shell_plugins());
    // Empty output: a refused address prints nothing, and no plugin failed.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_TRUE(result) << result.error();
    EXPECT_TRUE(admitted("server_url", "main", "teskan://localhost/index.html", true));
    // Even the launcher loses the hosted commands; server_url is what remains.
    EXPECT_FALSE(admitted("native_capabilities", "main", "teskan://localhost/index.html", true));
    EXPECT_FALSE(admitted("plugin:fs|write_file", "main", "teskan://localhost/index.html", true));
    ASSERT_NE(m_app->window("main"), nullptr);
    auto flags = m_app->state<LoadedPlugins>()->lock();
    EXPECT_TRUE(flags->notification && flags->dialog && flags->fs);
}

TEST_F(SetupShellTest, WithoutAReachableSessionBusTheNotificationPluginDoesNotStart) {
    // The bus address names a socket that does not exist and XDG_RUNTIME_DIR is cleared, so the
    // notification plugin cannot reach a session bus.
    ScopedEnv unreachable("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/teskan-test-bus");
    ScopedEnv no_runtime("XDG_RUNTIME_DIR", nullptr);
    testing::internal::CaptureStderr();
    auto result = setup_shell(*m_app, address("https://example.test/"), shell_plugins());
    std::string printed = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(result) << result.error();
    const std::string line = "TESKAN: the notification plugin did not start and is turned off: cannot reach "
                             "the session bus: ";
    // The bus error text after the prefix varies. The test fixes the prefix, one newline and that
    // the newline ends the output.
    EXPECT_TRUE(printed.starts_with(line)) << printed;
    EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1) << printed;
    EXPECT_TRUE(printed.ends_with("\n")) << printed;
    {
        auto flags = m_app->state<LoadedPlugins>()->lock();
        EXPECT_FALSE(flags->notification);
        EXPECT_TRUE(flags->dialog);
        EXPECT_TRUE(flags->fs);
    }
    // The grant still names the plugin's commands; the router finds no such plugin.
    EXPECT_TRUE(admitted("plugin:notification|notify", "main", "teskan://localhost/index.html", true));
    ASSERT_NE(m_app->window("main"), nullptr);
}

// The desktop entry as the package installs it.
std::string desktop_entry() {
    // TESKAN_DESKTOP_ENTRY is a macro holding the entry file's path.
    std::ifstream in(TESKAN_DESKTOP_ENTRY);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST_F(SetupShellTest, TheMainWindowsClassIsTheDesktopEntrysName) {
    // No plugins and no address variable; this test needs only the main window.
    ASSERT_TRUE(setup_shell(*m_app, address(std::nullopt), {}));
    framework::Window* window = m_app->window("main");
    ASSERT_NE(window, nullptr);
    // The window must be realised to have a GdkWindow; its class is read from the X server, so an
    // X11 backend is required.
    GdkWindow* realised = gtk_widget_get_window(GTK_WIDGET(window->gtk_window()));
    ASSERT_NE(realised, nullptr);
    ASSERT_TRUE(GDK_IS_X11_WINDOW(realised)) << "the test reads the X11 window class";
    XClassHint hint{};
    // XGetClassHint returns zero on failure; on success both strings are Xlib allocations, freed
    // with XFree below.
    ASSERT_NE(XGetClassHint(GDK_WINDOW_XDISPLAY(realised), GDK_WINDOW_XID(realised), &hint), 0);
    // Copied before freeing; a null field becomes an empty string.
    const std::string instance = hint.res_name ? hint.res_name : "";
    const std::string window_class = hint.res_class ? hint.res_class : "";
    XFree(hint.res_name);
    XFree(hint.res_class);

    // Docks tie a window to its entry by the class, or by the entry's name; on Wayland, by the app
    // id, which GTK takes from the program name.
    const std::string identifier = m_app->handle().config().identifier;
    EXPECT_EQ(instance, identifier);
    EXPECT_EQ(window_class, identifier);
    EXPECT_STREQ(g_get_prgname(), identifier.c_str());
    EXPECT_EQ(std::filesystem::path(TESKAN_DESKTOP_ENTRY).filename(), identifier + ".desktop");
    std::string entry = desktop_entry();
    // The newlines on both sides match a whole line, so a longer StartupWMClass value would not
    // pass.
    EXPECT_NE(entry.find("\nStartupWMClass=" + window_class + "\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("\nIcon=" + identifier + "\n"), std::string::npos) << entry;
}

// setup_shell creates the main window itself, so one already made under that label makes it fail.
TEST_F(SetupShellTest, AnExistingMainWindowIsTheHooksError) {
    framework::WindowDescription first;
    first.label = "main";
    ASSERT_TRUE(m_app->create_window(first));
    auto result = setup_shell(*m_app, address(std::nullopt), {});
    EXPECT_FALSE(result);
}

TEST(ServerOriginPattern, SchemeHostAndNonDefaultPort) {
    // Default ports and user info are dropped along with path, query and fragment. The host is
    // lowercased or IDN-encoded, and an IPv6 host keeps its brackets.
    const std::pair<const char*, const char*> cases[] = {
        {"https://example.test/", "https://example.test/*"},
        {"https://example.test:443/app?x=1#top", "https://example.test/*"},
        {"https://example.test:8443/app", "https://example.test:8443/*"},
        {"http://localhost:5173/", "http://localhost:5173/*"},
        {"http://[::1]:3000/", "http://[::1]:3000/*"},
        {"http://LOCALHOST:80/", "http://localhost/*"},
        {"https://user:pw@B\xC3\xBC"
         "cher.example/",
         "https://xn--bcher-kva.example/*"},
        {"http://127.0.0.1:8080/a", "http://127.0.0.1:8080/*"},
    };
    for (auto [text, pattern] : cases) {
        auto url = url::Url::parse(text);
        ASSERT_TRUE(url) << text;
        EXPECT_EQ(server_origin_pattern(*url), pattern) << text;
    }
}

TEST(ReportPluginStart, SuccessIsSilentAndFailureIsOneLine) {
    testing::internal::CaptureStderr();
    // An empty result returns true and prints nothing; an error returns false and prints one line
    // with the plugin name and the error.
    EXPECT_TRUE(report_plugin_start("dialog", {}));
    EXPECT_FALSE(report_plugin_start("notification", err("no session bus")));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "TESKAN: the notification plugin did not start and is turned off: no session bus\n");
}

} // namespace
} // namespace teskan::shell
