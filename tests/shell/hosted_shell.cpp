/*
 * Test harness that runs the real desktop shell against a page served by a local HTTP server,
 * using a fresh temporary data directory and environment overrides for the data home, the shell's
 * URL and the session bus. The constructor serves one small page at "/" and points TESKAN_URL at
 * it. run builds the shell, queues an idle callback that turns the loop until the main window
 * rests on the server's origin, hands that window to the caller's body, then ends the loop. The
 * destructor deletes the data directory.
 */
#include "hosted_shell.h"

#include "shell/run_shell.h"

#include <gtest/gtest.h>

#include <webkit2/webkit2.h>

#include <cstdlib>
#include <filesystem>

namespace teskan::shell::testing {
namespace {

std::string make_temporary_directory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "teskan-hosted-shell-XXXXXX").string();
    // mkdtemp rewrites the trailing XXXXXX of the buffer in place, so the returned string is the
    // created directory's path; aborting stops a fixture that would have nowhere to keep its data.
    if (!::mkdtemp(pattern.data())) {
        ADD_FAILURE() << "no temporary directory";
        std::abort();
    }
    return pattern;
}

} // namespace

// Members start in declaration order, so m_data and m_server exist before m_data_home and m_url
// read them.
HostedShell::HostedShell()
    : m_data(make_temporary_directory()), m_data_home("XDG_DATA_HOME", m_data + "/share"),
      m_url("TESKAN_URL", m_server.url("/")),
      // The notification plugin plays no part here: without a bus it turns itself off at once.
      m_bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/teskan-test-bus") {
    m_server.page("/", "<!doctype html><title>hosted</title><body>hosted page</body>");
}

HostedShell::~HostedShell() {
    std::error_code ignored;
    // The error_code overload keeps the destructor from throwing; a directory that cannot be
    // removed is left behind.
    std::filesystem::remove_all(m_data, ignored);
}

void HostedShell::run(const std::function<void(framework::App&, framework::Window&)>& body) {
    framework::App app = build_shell(Program::Desktop);
    // job lives on run's stack; the pointer handed to g_idle_add stays valid because run_return
    // does not return until the callback has called exit.
    struct Job {
        framework::App& app;
        const std::function<void(framework::App&, framework::Window&)>& body;
        std::string origin;
    } job{app, body, m_server.origin()};
    // Queued behind the setup hook, which opens the main window on the launcher; the launcher then
    // hands over to the hosted page.
    g_idle_add(
        +[](gpointer data) -> gboolean {
            auto& j = *static_cast<Job*>(data);
            framework::Window* window = nullptr;
            // The window is looked up again on each pump because the launcher hands over to the
            // hosted page, so the URL changes while the window is found.
            bool shown = framework::testing::pump_until([&] {
                window = j.app.window("main");
                return window && window->url().starts_with(j.origin) &&
                       !webkit_web_view_is_loading(window->webview());
            });
            if (shown) {
                j.body(j.app, *window);
            } else {
                ADD_FAILURE() << "the shell did not show the hosted page; it shows "
                              << (window ? window->url() : "no main window");
            }
            // Exiting with 0 on both paths lets run_return come back; a missing page is reported
            // through ADD_FAILURE instead.
            j.app.exit(0);
            return G_SOURCE_REMOVE;
        },
        &job);
    EXPECT_EQ(app.run_return(), 0);
}

} // namespace teskan::shell::testing
