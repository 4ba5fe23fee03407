#pragma once
// Where the main window may go: the launcher, the blank page, and the server's origin.

#include <optional>

#include "url/url.h"

namespace teskan::shell {

// True to let the web view go to candidate. server is the accepted server address, if any.
bool navigation_allowed(const url::Url& candidate, const std::optional<url::Url>& server);

// The main window's navigation handler: owns its copy of the server address.
class NavigationClosure {
  public:
    explicit NavigationClosure(std::optional<url::Url> server) : m_server(std::move(server)) {}
    bool operator()(const url::Url& candidate) const { return navigation_allowed(candidate, m_server); }

  private:
    std::optional<url::Url> m_server;
};

} // namespace teskan::shell
