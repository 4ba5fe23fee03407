/*
 * Checks the Origin that a parsed URL reports: its serialisation, equality between tuple origins,
 * the scheme, host and port a tuple origin holds, and how opaque origins compare. Every test goes
 * through origin_of, so a URL that fails to parse is reported there and then counts as an opaque
 * origin. Since an opaque origin equals only itself, a parse failure also makes any equality the
 * case expects fail.
 */
#include <string>

#include <gtest/gtest.h>

#include "url/url.h"

namespace teskan::url {
namespace {

// On a parse failure this returns a fresh opaque origin rather than stopping, so the remaining
// cases of the table still run.
Origin origin_of(const char* text) {
    auto url = Url::parse(text);
    if (!url) ADD_FAILURE() << text << " does not parse";
    return url ? url->origin() : Origin::opaque();
}

TEST(UrlOrigin, Serialization) {
    struct Case {
        const char* url;
        const char* origin;
    };
    // Default ports are dropped: http 80, https 443, wss 443, ftp 21. ws keeps 443 because its
    // default is 80. A blob URL takes the origin of its inner URL only when that URL is http or
    // https; an ftp inner URL, an unparsable one and every other scheme give "null".
    const Case cases[] = {
        {"http://Example.TEST:80/a?b#c", "http://example.test"},
        {"https://user:pw@example.test:8443/", "https://example.test:8443"},
        {"ws://example.test:443/", "ws://example.test:443"},
        {"wss://example.test:443/", "wss://example.test"},
        {"ftp://example.test:21/", "ftp://example.test"},
        {"http://0x7f.1/", "http://127.0.0.1"},
        {"http://[0:0::1]:8080/", "http://[::1]:8080"},
        {"blob:https://example.test/6f1b1a0e-6b44-4c4a-8f51-3a2c2d1f0e9b", "https://example.test"},
        {"blob:http://example.test:8080/x", "http://example.test:8080"},
        {"blob:ftp://example.test/x", "null"},
        {"blob:not a url", "null"},
        {"data:text/plain,hi", "null"},
        {"file:///tmp/x", "null"},
        {"about:blank", "null"},
        {"teskan://localhost/index.html", "null"},
    };
    // Comparing serialisations covers opaque origins as well, because each of them serialises to
    // "null".
    for (const Case& c : cases)
        EXPECT_EQ(origin_of(c.url).serialize(), c.origin) << c.url;
}

TEST(UrlOrigin, TupleEquality) {
    struct Case {
        const char* a;
        const char* b;
        bool equal;
    };
    // Hosts compare as parsed values, not as text: 0x7f000001, 2130706433 and 0177.0.0.1 all parse
    // to 127.0.0.1. Credentials, path, query and fragment play no part, and an explicit default
    // port equals an absent one.
    const Case cases[] = {
        {"http://example.test/", "http://example.test:80/other?q#f", true},
        {"https://example.test:443/", "https://example.test/", true},
        {"https://EXAMPLE.test/", "https://example.test/", true},
        {"https://user:pw@example.test/", "https://example.test/", true},
        {"http://127.0.0.1/", "http://0x7f000001/", true},
        {"http://127.0.0.1/", "http://2130706433/", true},
        {"http://127.0.0.1/", "http://0177.0.0.1/", true},
        {"http://[::1]/", "http://[0:0:0:0:0:0:0:1]/", true},
        {"https://example.test/", "blob:https://example.test/uuid", true},
        {"http://example.test/", "https://example.test/", false},
        {"https://example.test/", "https://other.example.test/", false},
        {"https://example.test/", "https://example.test:8443/", false},
        {"http://localhost:5173/", "http://127.0.0.1:5173/", false},
        {"http://127.0.0.1/", "http://[::ffff:7f00:1]/", false}, // IPv4 and IPv6 are different kinds
        {"http://example.test/", "ws://example.test/", false},
    };
    // Both orders are checked, so equality must be symmetric for every pair.
    for (const Case& c : cases) {
        Origin a = origin_of(c.a), b = origin_of(c.b);
        EXPECT_EQ(a == b, c.equal) << c.a << " vs " << c.b;
        EXPECT_EQ(b == a, c.equal) << c.b << " vs " << c.a;
    }
}

TEST(UrlOrigin, TupleParts) {
    // "0x7f.1" has two parts: 0x7f fills the top byte and the final 1 fills the remaining 24 bits,
    // giving 0x7F000001. The URL names no port, yet the origin holds 80, http's default.
    Origin o = origin_of("http://0x7f.1/");
    ASSERT_FALSE(o.is_opaque());
    EXPECT_EQ(o.scheme(), "http");
    ASSERT_TRUE(o.host());
    EXPECT_EQ(o.host()->kind(), Host::Kind::Ipv4);
    EXPECT_EQ(o.host()->ipv4_address(), 0x7F000001u);
    EXPECT_EQ(o.port(), 80);
}

// Copying an opaque origin keeps its identity, so the copy compares equal to the original.
TEST(UrlOrigin, OpaqueEqualsOnlyItself) {
    auto data = *Url::parse("data:text/plain,hi");
    Origin first = data.origin();
    Origin copy = first;
    EXPECT_TRUE(first.is_opaque());
    EXPECT_EQ(first, copy);
    // Each computation makes a new opaque origin, even for the same URL.
    EXPECT_NE(first, data.origin());
    EXPECT_NE(origin_of("file:///x"), origin_of("file:///x"));
    EXPECT_NE(origin_of("blob:ftp://x/"), origin_of("blob:ftp://x/"));
    // A tuple origin never equals an opaque one, whichever side it is on.
    Origin tuple = origin_of("https://example.test/");
    EXPECT_NE(tuple, first);
    EXPECT_NE(first, tuple);
}

} // namespace
} // namespace teskan::url
