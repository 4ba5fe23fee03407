// What the shared test data does not show: host kinds and values, absent versus empty
// components, and input that is not well-formed UTF-8.

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "url/url.h"

namespace teskan::url {
namespace {

Url parse_ok(std::string_view text, const Url* base = nullptr) {
    auto url = Url::parse(text, base);
    if (!url) {
        ADD_FAILURE() << text << " does not parse: " << describe(url.error());
        return *Url::parse("invalid:");
    }
    return std::move(*url);
}

TEST(UrlParse, HostKinds) {
    struct Case {
        const char* input;
        std::optional<Host::Kind> kind; // nullopt: no host at all
        const char* serialization;
    };
    const Case cases[] = {
        {"http://Example.TEST./", Host::Kind::Domain, "example.test."},
        {"http://B\xC3\xBC"
         "cher.example/",
         Host::Kind::Domain, "xn--bcher-kva.example"},
        {"http://192.168.0.1/", Host::Kind::Ipv4, "192.168.0.1"},
        {"http://0xC0.0250.1/", Host::Kind::Ipv4, "192.168.0.1"},
        {"http://[2001:DB8:0:0:1:0:0:1]/", Host::Kind::Ipv6, "[2001:db8::1:0:0:1]"},
        {"http://[::ffff:192.168.0.1]/", Host::Kind::Ipv6, "[::ffff:c0a8:1]"},
        {"sc://Host%41\xC3\xA9/", Host::Kind::Opaque, "Host%41%C3%A9"},
        {"sc://1.2.3.4/", Host::Kind::Opaque, "1.2.3.4"},
        {"sc:///path", Host::Kind::Empty, ""},
        {"file:///etc/hosts", Host::Kind::Empty, ""},
        {"file://localhost/etc/hosts", Host::Kind::Empty, ""},
        {"file://server/share", Host::Kind::Domain, "server"},
        {"sc:/path", std::nullopt, ""},
        {"mailto:someone@example.test", std::nullopt, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        Url url = parse_ok(c.input);
        ASSERT_EQ(url.host().has_value(), c.kind.has_value());
        EXPECT_EQ(url.host_string(), c.serialization);
        if (!c.kind) continue;
        EXPECT_EQ(url.host()->kind(), *c.kind);
        EXPECT_EQ(url.host()->serialization(), c.serialization);
    }
}

TEST(UrlParse, AddressValues) {
    EXPECT_EQ(parse_ok("http://10.0.258/").host()->ipv4_address(), 0x0A000102u);
    EXPECT_EQ(parse_ok("http://4294967295/").host()->ipv4_address(), 0xFFFFFFFFu);
    Host::Ipv6Address expected{0x2001, 0xdb8, 0, 0, 0, 0, 0, 1};
    EXPECT_EQ(parse_ok("http://[2001:db8::1]/").host()->ipv6_address(), expected);
    EXPECT_EQ(parse_ok("http://[2001:db8::1]/").host(), parse_ok("http://[2001:db8:0:0:0::0:1]/").host());
    EXPECT_NE(parse_ok("http://1.2.3.4/").host(), parse_ok("sc://1.2.3.4/").host());
}

TEST(UrlParse, AbsentAndEmptyComponentsDiffer) {
    Url bare = parse_ok("http://h/p");
    EXPECT_FALSE(bare.query());
    EXPECT_FALSE(bare.fragment());
    EXPECT_FALSE(bare.port());

    Url empty = parse_ok("http://h/p?#");
    ASSERT_TRUE(empty.query());
    ASSERT_TRUE(empty.fragment());
    EXPECT_EQ(*empty.query(), "");
    EXPECT_EQ(*empty.fragment(), "");
    EXPECT_EQ(empty.search(), "");
    EXPECT_EQ(empty.hash(), "");
    EXPECT_EQ(empty.href(), "http://h/p?#");

    Url full = parse_ok("http://u:p@h:81/p?q=1#f");
    EXPECT_EQ(full.username(), "u");
    EXPECT_EQ(full.password(), "p");
    EXPECT_EQ(full.host_with_port(), "h:81");
    EXPECT_EQ(full.port(), 81);
    EXPECT_EQ(*full.query(), "q=1");
    EXPECT_EQ(full.search(), "?q=1");
    EXPECT_EQ(*full.fragment(), "f");
    EXPECT_EQ(full.hash(), "#f");
}

TEST(UrlParse, Ports) {
    struct Case {
        const char* input;
        std::optional<std::uint16_t> port;
        std::optional<std::uint16_t> or_default;
    };
    const Case cases[] = {
        {"http://h/", std::nullopt, 80},
        {"http://h:80/", std::nullopt, 80},
        {"https://h:0080/", 80, 80},
        {"wss://h:443/", std::nullopt, 443},
        {"ftp://h/", std::nullopt, 21},
        {"http://h:0/", 0, 0},
        {"http://h:65535/", 65535, 65535},
        {"http://h:/", std::nullopt, 80},
        {"sc://h/", std::nullopt, std::nullopt},
        {"sc://h:80/", 80, 80},
        {"file:///x", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        Url url = parse_ok(c.input);
        EXPECT_EQ(url.port(), c.port) << c.input;
        EXPECT_EQ(url.port_or_known_default(), c.or_default) << c.input;
    }
}

TEST(UrlParse, OpaquePaths) {
    Url mail = parse_ok("mailto:Someone@Example.test?subject=hi");
    EXPECT_TRUE(mail.has_opaque_path());
    EXPECT_EQ(mail.path(), "Someone@Example.test");
    EXPECT_FALSE(parse_ok("sc:/a/b").has_opaque_path());
    EXPECT_FALSE(parse_ok("http://h").has_opaque_path());
    // Only a fragment may be resolved against an opaque base.
    Url with_fragment = parse_ok("#top", &mail);
    EXPECT_EQ(with_fragment.href(), "mailto:Someone@Example.test?subject=hi#top");
    EXPECT_TRUE(with_fragment.has_opaque_path());
}

TEST(UrlParse, IllFormedUtf8CountsAsReplacementCharacter) {
    EXPECT_EQ(parse_ok("http://h/a\xFF"
                       "b?\xC3#\xE2\x82")
                  .href(),
              "http://h/a%EF%BF%BDb?%EF%BF%BD#%EF%BF%BD");
    auto host = Url::parse("http://a\xFF.test/");
    ASSERT_FALSE(host);
    EXPECT_EQ(host.error(), ParseError::InvalidDomain);
    // Percent-escapes that decode to ill-formed UTF-8 in a domain fail the same way.
    auto escaped = Url::parse("http://a%FF.test/");
    ASSERT_FALSE(escaped);
    EXPECT_EQ(escaped.error(), ParseError::InvalidDomain);
}

// The server addresses the shell is started with go through here; these are the forms it meets.
TEST(UrlParse, ServerAddressForms) {
    struct Case {
        const char* input;
        const char* href;
        const char* scheme;
    };
    const Case cases[] = {
        {"  http://localhost:5173  ", "http://localhost:5173/", "http"},
        {"HTTP://LOCALHOST", "http://localhost/", "http"},
        {"https://example.test:443", "https://example.test/", "https"},
        {"http://[::1]:3000", "http://[::1]:3000/", "http"},
        {"localhost:3000", "localhost:3000", "localhost"},
    };
    for (const Case& c : cases) {
        Url url = parse_ok(c.input);
        EXPECT_EQ(url.href(), c.href) << c.input;
        EXPECT_EQ(url.scheme(), c.scheme) << c.input;
    }
}

} // namespace
} // namespace teskan::url
