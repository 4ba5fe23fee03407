#pragma once
// The shell's real composition (build_shell: its configuration, access list, dispatcher and bridge)
// with its main window on a page of a local HTTP server, as the hosted application reaches it, and a
// data directory of its own. Window tests only; one at a time in a process.

#include "framework/app.h"
#include "gui_fixture.h"
#include "support/scoped_env.h"

#include <functional>
#include <string>

namespace teskan::shell::testing {

class HostedShell {
  public:
    HostedShell();
    ~HostedShell(); // removes the data directory
    HostedShell(const HostedShell&) = delete;
    HostedShell& operator=(const HostedShell&) = delete;

    // Builds the shell, turns its event loop until the main window shows the hosted page, runs `body`
    // inside that loop, and returns once the loop has ended. A page that never shows is a test failure
    // and `body` does not run.
    void run(const std::function<void(framework::App&, framework::Window&)>& body);

  private:
    std::string m_data;
    framework::testing::HttpServer m_server;
    test_support::ScopedEnv m_data_home;
    test_support::ScopedEnv m_url;
    test_support::ScopedEnv m_bus;
};

} // namespace teskan::shell::testing
