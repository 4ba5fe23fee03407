/*
 * Tests the server address check. check_server_address takes optional environment text and a
 * fallback address. It returns either an accepted URL, whose href is the normalised form, or a
 * refusal message that names the variable. resolve_server_address reads that value from the
 * environment. is_this_machine decides which hosts may use plain http. The table-driven case pairs
 * each input with either its expected href or its expected refusal text.
 */
#include "server/server_address.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace teskan::server {
namespace {

// The fallback used by every table case. It comes back as the href whenever the table expects the
// default.
constexpr std::string_view fallback = "https://fallback.example.test/";

// expected holds the href when accepted is true, and the refusal message otherwise.
struct Case {
    std::optional<std::string> variable;
    std::string expected; // the accepted href, or the refusal message
    bool accepted;
};

TEST(ServerAddress, AcceptsNormalisesOrRefusesWithTheRightMessage) {
    // Accepted URLs drop the https default port 443, lower-case the scheme and host, and
    // percent-encode a space in the path. A space in the host is refused instead. Refusals quote
    // the trimmed input as written, but the scheme named in the message is lower-cased, so FILE
    // appears as file.
    const Case cases[] = {
        // Unset, blank or not UTF-8: the built-in default, silently.
        {std::nullopt, "https://fallback.example.test/", true},
        {"", "https://fallback.example.test/", true},
        {" \t \t", "https://fallback.example.test/", true},
        {"http://localhost:5173/\xFF", "https://fallback.example.test/", true},
        // Accepted and normalised.
        {"  http://localhost:5173  ", "http://localhost:5173/", true},
        {"http://127.0.0.1:8080/app", "http://127.0.0.1:8080/app", true},
        {"http://[::1]:3000", "http://[::1]:3000/", true},
        {"http://dev.localhost", "http://dev.localhost/", true},
        {"HTTP://LOCALHOST", "http://localhost/", true},
        {"https://example.test:443/", "https://example.test/", true},
        {"https://user:pw@Example.TEST:8443/a b?q#f", "https://user:pw@example.test:8443/a%20b?q#f", true},
        {"http://localhost:0", "http://localhost:0/", true},
        // Plain http only for this machine.
        {"http://notlocalhost", "TESKAN_URL must be https unless it is this machine: http://notlocalhost",
         false},
        {"http://127.0.0.2", "TESKAN_URL must be https unless it is this machine: http://127.0.0.2", false},
        {" HTTP://Example.test ", "TESKAN_URL must be https unless it is this machine: HTTP://Example.test",
         false},
        // Other schemes.
        {"ftp://localhost", "TESKAN_URL must be http(s), not ftp: ftp://localhost", false},
        {"localhost:3000", "TESKAN_URL must be http(s), not localhost: localhost:3000", false},
        {"FILE:///etc/passwd", "TESKAN_URL must be http(s), not file: FILE:///etc/passwd", false},
        // Not a URL: the parser's description in brackets.
        {"teskan", "TESKAN_URL is not a URL: teskan (relative URL without a base)", false},
        {"https://", "TESKAN_URL is not a URL: https:// (empty host)", false},
        {"http://localhost:99999", "TESKAN_URL is not a URL: http://localhost:99999 (invalid port number)",
         false},
        {"http://1.2.3.256", "TESKAN_URL is not a URL: http://1.2.3.256 (invalid IPv4 address)", false},
        {"http://[::1", "TESKAN_URL is not a URL: http://[::1 (invalid IPv6 address)", false},
        {"https://exa mple.test", "TESKAN_URL is not a URL: https://exa mple.test (invalid domain character)",
         false},
        {"https://xn--te\xC5\xA1la.test",
         "TESKAN_URL is not a URL: https://xn--te\xC5\xA1la.test (invalid international domain name)", false},
    };
    for (const auto& c : cases) {
        // Turns the owned optional string into the optional view the function takes, keeping
        // nullopt so the unset case is really unset.
        auto variable = c.variable ? std::optional<std::string_view>(*c.variable) : std::nullopt;
        ServerAddressResult result = check_server_address(variable, fallback);
        // Streams the input so a failing case names itself. ASSERT stops the loop before url() or
        // refusal() is called on the wrong kind of result.
        ASSERT_EQ(result.is_accepted(), c.accepted) << c.variable.value_or("(unset)");
        EXPECT_EQ(c.accepted ? result.url().href() : result.refusal(), c.expected);
    }
}

TEST(ServerAddress, ARefusedDefaultStillNamesTheVariable) {
    // The fallback goes through the same checks, and its refusal still names the variable.
    auto result = check_server_address(std::nullopt, "ftp://files.example.test");
    ASSERT_FALSE(result.is_accepted());
    EXPECT_EQ(result.refusal(), "TESKAN_URL must be http(s), not ftp: ftp://files.example.test");
}

TEST(ServerAddress, BuiltInDefaultIsAnAcceptedHttpsAddress) {
    // The built-in default must pass its own check.
    auto result = check_server_address(std::nullopt, default_server_address());
    ASSERT_TRUE(result.is_accepted());
    EXPECT_EQ(result.url().scheme(), "https");
}

TEST(ServerAddress, ReadsTheEnvironment) {
    // Unset again before any assertion, so a failure cannot leave the variable set for later
    // tests.
    setenv("TESKAN_URL", " http://localhost:5173 ", 1);
    auto result = resolve_server_address();
    unsetenv("TESKAN_URL");
    ASSERT_TRUE(result.is_accepted());
    EXPECT_EQ(result.url().href(), "http://localhost:5173/");
}

TEST(ServerAddress, ThisMachineIsAFixedListOrADotLocalhostSuffix) {
    const std::pair<std::string_view, bool> hosts[] = {
        {"localhost", true},       {"127.0.0.1", true},   {"::1", true},           {"[::1]", true},
        {"dev.localhost", true},   {".localhost", true},  {"notlocalhost", false}, {"127.0.0.2", false},
        {"LOCALHOST", false},      {"localhost.", false}, {"[::2]", false},        {"", false},
        {"localhost.test", false}, {"0.0.0.0", false},
    };
    for (auto [host, expected] : hosts)
        EXPECT_EQ(is_this_machine(host), expected) << host;
}

} // namespace
} // namespace teskan::server
