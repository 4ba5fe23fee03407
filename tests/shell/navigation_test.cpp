/*
 * Table-driven tests of navigation_allowed, which decides whether a URL may load given an optional
 * server URL, and of NavigationClosure, which carries its own server. Each table pairs a candidate
 * URL with the expected verdict and is run against one server through check.
 */
#include "shell/navigation.h"

#include <gtest/gtest.h>

namespace teskan::shell {
namespace {

// A URL that fails to parse is reported with its text before the value is taken.
url::Url parse(std::string_view text) {
    auto parsed = url::Url::parse(text);
    EXPECT_TRUE(parsed) << text;
    return std::move(parsed).value();
}

struct Case {
    const char* candidate;
    bool allowed;
};

// A failure message names both the candidate and the server, or "(none)", so one failing row among
// many can be identified.
void check(const std::optional<url::Url>& server, std::initializer_list<Case> cases) {
    for (const auto& c : cases) {
        EXPECT_EQ(navigation_allowed(parse(c.candidate), server), c.allowed)
            << c.candidate << " with server " << (server ? server->href() : "(none)");
    }
}

// The launcher is matched by scheme and exact path only (index.html or root, case-sensitive, no
// escapes); the teskan.localhost host is matched case-insensitively and refuses other paths; the
// server's origin is compared by scheme, host and port, so an explicit default 443 and user info
// still match, and blob URLs are judged by their inner origin.
TEST(Navigation, WithAnHttpsServer) {
    check(parse("https://example.test/"),
          {
              // The launcher under the private scheme, with any query or fragment.
              {"teskan://localhost/index.html", true},
              {"teskan://localhost/", true},
              {"teskan://localhost", true},
              {"teskan://localhost/index.html?x=1#top", true},
              {"teskan://other-host:9/index.html", true},
              // Any other embedded path is refused, whatever the server.
              {"teskan://localhost/probe.html", false},
              {"teskan://localhost/Index.html", false},
              {"teskan://localhost/index.html/", false},
              {"teskan://localhost/index.htm", false},
              {"teskan://localhost/%69ndex.html", false},
              // The private local host over http(s), any port: the same path test, and it is final.
              {"http://teskan.localhost/index.html", true},
              {"https://teskan.localhost:8443/?q", true},
              {"http://teskan.localhost/probe.html", false},
              {"https://TESKAN.localhost/", true},
              // The blank page exactly.
              {"about:blank", true},
              {"about:blank#x", false},
              {"about:srcdoc", false},
              // The server's origin, whatever the path.
              {"https://example.test/app/page?q=1", true},
              {"https://example.test:443/", true},
              {"https://user:pw@example.test/x", true},
              {"blob:https://example.test/2f1a0d5e-2c8b-4a1d-9c61-3b0cd0e0c8e1", true},
              {"http://example.test/", false},
              {"https://other.example.test/", false},
              {"https://example.test:8443/", false},
              {"blob:https://other.example.test/id", false},
              {"blob:not a url", false},
              {"data:text/html,hi", false},
              {"file:///etc/passwd", false},
          });
}

TEST(Navigation, WithALocalServer) {
    check(parse("http://localhost:5173/"), {
                                               {"http://localhost:5173/x", true},
                                               {"http://LOCALHOST:5173/", true},
                                               {"http://127.0.0.1:5173/", false},
                                               {"http://localhost:5174/", false},
                                               {"https://localhost:5173/", false},
                                           });
    // IPv6 hosts compare as parsed addresses, so [0:0::1] equals [::1].
    check(parse("http://[::1]:3000/"), {
                                           {"http://[0:0::1]:3000/a", true},
                                           {"http://[::2]:3000/", false},
                                       });
}

TEST(Navigation, WithoutAServerOnlyTheLauncherAndBlankPage) {
    check(std::nullopt, {
                            {"teskan://localhost/index.html", true},
                            {"http://teskan.localhost/", true},
                            {"about:blank", true},
                            {"https://example.test/", false},
                            {"teskan://localhost/probe.html", false},
                        });
}

// The server URL is a temporary that ends with this statement, so the calls below only pass if the
// closure holds its own copy; a different path on the same origin is allowed, the default port is
// not.
TEST(Navigation, ClosureKeepsItsOwnCopyOfTheServer) {
    NavigationClosure closure(parse("https://example.test:8443/app"));
    EXPECT_TRUE(closure(parse("https://example.test:8443/other")));
    EXPECT_FALSE(closure(parse("https://example.test/app")));
}

} // namespace
} // namespace teskan::shell
