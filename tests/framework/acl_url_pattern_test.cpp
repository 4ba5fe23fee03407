#include "framework/acl/url_pattern.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace teskan::framework::acl {
namespace {

struct UrlCase {
    const char* pattern;
    const char* page;
    bool matches;
};

class UrlPatternMatch : public testing::TestWithParam<UrlCase> {};

TEST_P(UrlPatternMatch, ComparesOriginExactlyAndPathByGlob) {
    const UrlCase& c = GetParam();
    auto pattern = UrlPattern::parse(c.pattern);
    ASSERT_TRUE(pattern) << pattern.error();
    EXPECT_EQ(pattern->matches(c.page), c.matches) << c.pattern << " vs " << c.page;
}

INSTANTIATE_TEST_SUITE_P(
    Pages, UrlPatternMatch,
    testing::Values(
        UrlCase{"https://example.test:8443/*", "https://example.test:8443/", true},
        UrlCase{"https://example.test:8443/*", "https://example.test:8443/app/deep/page.html", true},
        UrlCase{"https://example.test:8443/*", "https://example.test:8443/app?x=1#top", true},
        UrlCase{"https://example.test:8443/*", "https://user:pw@example.test:8443/", true},
        UrlCase{"https://example.test:8443/*", "https://Example.TEST:8443/", true},
        UrlCase{"https://example.test:8443/*", "https://example.test:8444/", false},
        UrlCase{"https://example.test:8443/*", "https://example.test/", false},
        UrlCase{"https://example.test:8443/*", "http://example.test:8443/", false},
        UrlCase{"https://example.test:8443/*", "https://sub.example.test:8443/", false},
        UrlCase{"https://example.test:8443/*", "https://example.test.evil:8443/", false},
        UrlCase{"https://example.test:8443/*", "https://evil.test:8443/https://example.test:8443/", false},
        UrlCase{"https://example.test:8443/*", "wss://example.test:8443/", false},
        UrlCase{"https://example.test:8443/*", "", false},
        UrlCase{"https://example.test:8443/*", "example.test:8443/", false},
        UrlCase{"https://example.test:8443/*", "teskan://localhost/index.html", false},
        // Default ports written or left out are the same port.
        UrlCase{"https://example.test/*", "https://example.test:443/x", true},
        UrlCase{"https://example.test:443/*", "https://example.test/x", true},
        UrlCase{"http://localhost:5173/*", "http://localhost:5173/", true},
        UrlCase{"http://localhost:5173/*", "http://127.0.0.1:5173/", false},
        // IPv6 hosts compare in their compressed form; IPv4 in dotted decimal.
        UrlCase{"http://[::1]:3000/*", "http://[::1]:3000/index.html", true},
        UrlCase{"http://[::1]:3000/*", "http://[0:0:0:0:0:0:0:1]:3000/", true},
        UrlCase{"http://[::1]:3000/*", "http://[::2]:3000/", false},
        UrlCase{"http://127.0.0.1:8080/*", "http://2130706433:8080/", true},
        // The path part is a glob whose "*" crosses "/"; without "*" it is literal.
        UrlCase{"https://example.test/app/*", "https://example.test/app/x/y", true},
        UrlCase{"https://example.test/app/*", "https://example.test/application", false},
        UrlCase{"https://example.test/app/*", "https://example.test/app", false},
        UrlCase{"https://example.test/app", "https://example.test/app", true},
        UrlCase{"https://example.test/app", "https://example.test/app/", false},
        UrlCase{"https://example.test/app", "https://example.test/app?q", true},
        UrlCase{"https://example.test/*.html", "https://example.test/a/b.html", true},
        UrlCase{"https://example.test/*.html", "https://example.test/a/b.htm", false},
        UrlCase{"https://example.test/*", "https://example.test/../x", true}));

// Calls from several pages and patterns interleave; no verdict may carry over from the one before,
// and a copy of a pattern judges as the pattern did after the pattern itself is gone.
TEST(UrlPatternMatch, EachCheckJudgesItsOwnPageWhateverCameBefore) {
    auto site = UrlPattern::parse("https://example.test/*");
    auto local = UrlPattern::parse("http://127.0.0.1:8080/app/*");
    ASSERT_TRUE(site && local);
    std::optional<UrlPattern> copy(*local);
    local = Err(std::string("gone"));
    struct Check {
        const UrlPattern& pattern;
        const char* page;
        bool matches;
    };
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
        EXPECT_EQ(c.pattern.matches(c.page), c.matches) << c.pattern.pattern() << " vs " << c.page;
    }
}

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
