/*
 * Checks UrlPattern, which parses a remote-page pattern into an origin and a path glob and tells
 * whether a page URL falls under it. In the table, origins compare exactly after normalization:
 * host case, address spelling and default ports. Paths match by glob, and credentials, query and
 * fragment are ignored. A further test mixes patterns and pages to show that each check stands
 * alone. The last test lists texts that parse must refuse with a prefixed message.
 */
#include "framework/acl/url_pattern.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

namespace teskan::framework::acl {
namespace {

// Row of the table; name becomes the gtest name and is all that PrintTo prints.
struct UrlCase {
    const char* name;
    const char* pattern;
    const char* page;
    bool matches;

    friend void PrintTo(const UrlCase& c, std::ostream* os) { *os << c.name; }
};

class UrlPatternMatch : public testing::TestWithParam<UrlCase> {};

TEST_P(UrlPatternMatch, ComparesOriginExactlyAndPathByGlob) {
    const UrlCase& c = GetParam();
    auto pattern = UrlPattern::parse(c.pattern);
    // A pattern that fails to parse stops its row before matches() is called.
    ASSERT_TRUE(pattern) << pattern.error();
    EXPECT_EQ(pattern->matches(c.page), c.matches) << c.pattern << " vs " << c.page;
}

INSTANTIATE_TEST_SUITE_P(
    Pages, UrlPatternMatch,
    testing::Values(
        UrlCase{"root_of_the_origin", "https://example.test:8443/*", "https://example.test:8443/", true},
        UrlCase{"deep_path", "https://example.test:8443/*", "https://example.test:8443/app/deep/page.html",
                true},
        UrlCase{"query_and_fragment", "https://example.test:8443/*", "https://example.test:8443/app?x=1#top",
                true},
        UrlCase{"credentials_ignored", "https://example.test:8443/*", "https://user:pw@example.test:8443/",
                true},
        UrlCase{"host_case_folded", "https://example.test:8443/*", "https://Example.TEST:8443/", true},
        UrlCase{"other_port", "https://example.test:8443/*", "https://example.test:8444/", false},
        UrlCase{"default_port_is_another_port", "https://example.test:8443/*", "https://example.test/",
                false},
        UrlCase{"other_scheme", "https://example.test:8443/*", "http://example.test:8443/", false},
        UrlCase{"subdomain", "https://example.test:8443/*", "https://sub.example.test:8443/", false},
        UrlCase{"lookalike_host_suffix", "https://example.test:8443/*", "https://example.test.evil:8443/",
                false},
        UrlCase{"pattern_inside_the_path", "https://example.test:8443/*",
                "https://evil.test:8443/https://example.test:8443/", false},
        UrlCase{"websocket_scheme", "https://example.test:8443/*", "wss://example.test:8443/", false},
        UrlCase{"empty_page", "https://example.test:8443/*", "", false},
        UrlCase{"no_scheme", "https://example.test:8443/*", "example.test:8443/", false},
        UrlCase{"local_page", "https://example.test:8443/*", "teskan://localhost/index.html", false},
        // Default ports written or left out are the same port.
        UrlCase{"default_port_written_in_page", "https://example.test/*", "https://example.test:443/x", true},
        UrlCase{"default_port_written_in_pattern", "https://example.test:443/*", "https://example.test/x",
                true},
        UrlCase{"localhost", "http://localhost:5173/*", "http://localhost:5173/", true},
        UrlCase{"localhost_is_not_its_address", "http://localhost:5173/*", "http://127.0.0.1:5173/", false},
        // IPv6 hosts compare in their compressed form; IPv4 in dotted decimal.
        UrlCase{"ipv6_compressed", "http://[::1]:3000/*", "http://[::1]:3000/index.html", true},
        UrlCase{"ipv6_expanded", "http://[::1]:3000/*", "http://[0:0:0:0:0:0:0:1]:3000/", true},
        UrlCase{"ipv6_other_address", "http://[::1]:3000/*", "http://[::2]:3000/", false},
        UrlCase{"ipv4_as_one_number", "http://127.0.0.1:8080/*", "http://2130706433:8080/", true},
        // The path part is a glob whose "*" crosses "/"; without "*" it is literal.
        UrlCase{"path_star_crosses_separator", "https://example.test/app/*", "https://example.test/app/x/y",
                true},
        UrlCase{"path_prefix_is_not_a_folder", "https://example.test/app/*",
                "https://example.test/application", false},
        UrlCase{"path_star_needs_the_slash", "https://example.test/app/*", "https://example.test/app", false},
        UrlCase{"literal_path", "https://example.test/app", "https://example.test/app", true},
        UrlCase{"literal_path_refuses_trailing_slash", "https://example.test/app",
                "https://example.test/app/", false},
        UrlCase{"literal_path_ignores_query", "https://example.test/app", "https://example.test/app?q", true},
        UrlCase{"path_star_then_suffix", "https://example.test/*.html", "https://example.test/a/b.html",
                true},
        UrlCase{"path_suffix_differs", "https://example.test/*.html", "https://example.test/a/b.htm", false},
        UrlCase{"dot_dot_segment_resolved", "https://example.test/*", "https://example.test/../x", true}),
    [](const testing::TestParamInfo<UrlCase>& test) { return std::string(test.param.name); });

// Calls from several pages and patterns interleave; no verdict may carry over from the one before,
// and a copy of a pattern judges as the pattern did after the pattern itself is gone.
TEST(UrlPatternMatch, EachCheckJudgesItsOwnPageWhateverCameBefore) {
    auto site = UrlPattern::parse("https://example.test/*");
    auto local = UrlPattern::parse("http://127.0.0.1:8080/app/*");
    ASSERT_TRUE(site && local);
    // The copy is made before local is overwritten with an error, so the checks on *copy depend on
    // nothing still held by local.
    std::optional<UrlPattern> copy(*local);
    local = Err(std::string("gone"));
    // Check holds the pattern by reference. *site stays alive through the loop, and the optional
    // keeps *copy alive.
    struct Check {
        const UrlPattern& pattern;
        const char* page;
        bool matches;
    };
    // The same page recurs after different patterns, and site and copy alternate, so any verdict
    // kept from a previous call would show up as a mismatch.
    for (const Check& c : {
             Check{*site, "https://example.test/a", true},
             Check{*site, "https://evil.test/a", false},
             Check{*site, "https://example.test/a", true},
             Check{*copy, "https://example.test/a", false},
             Check{*copy, "http://127.0.0.1:8080/app/x", true},
             Check{*site, "http://127.0.0.1:8080/app/x", false},
             Check{*site, "not a url", false},
             Check{*copy, "not a url", false},
             Check{*copy, "http://127.0.0.1:8080/application", false},
             Check{*site, "https://example.test/b", true},
         }) {
        // pattern() gives the text as written and is used only in the failure message.
        EXPECT_EQ(c.pattern.matches(c.page), c.matches) << c.pattern.pattern() << " vs " << c.page;
    }
}

// Refused are empty or scheme-less text, a bare path, a space in the host, a port above 65535, a
// wildcard host, user info, a query or fragment in the pattern, and schemes without a usable host
// such as data:, mailto: and file:. Only the fixed prefix with the quoted text is checked, not the
// reason after it.
TEST(UrlPatternParse, RefusesWhatIsNotAnOriginWithAPath) {
    for (const char* text :
         {"", "example.test/*", "/app/*", "https://exa mple.test/*", "https://example.test:99999/*",
          "https://*.example.test/*", "https://user@example.test/*", "https://example.test/*?x",
          "https://example.test/*#f", "data:text/html,hi", "mailto:a@example.test", "file:///home/*"}) {
        auto pattern = UrlPattern::parse(text);
        ASSERT_FALSE(pattern) << text;
        EXPECT_TRUE(pattern.error().starts_with("invalid remote URL pattern \"" + std::string(text) + "\": "))
            << pattern.error();
    }
}

} // namespace
} // namespace teskan::framework::acl
