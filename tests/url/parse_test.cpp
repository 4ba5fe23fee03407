// What the shared test data does not show: host kinds and values, absent versus empty
// components, input that is not well-formed UTF-8, and hosts of any length.

#include <cstdint>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "base/utf8.h"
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

std::string repeat(std::string_view unit, std::size_t times) {
    std::string out;
    out.reserve(unit.size() * times);
    for (std::size_t i = 0; i < times; ++i)
        out += unit;
    return out;
}

// Domain to ASCII sets no length limit. The encodings were computed with Python's "punycode"
// codec.
TEST(UrlParse, LongLabels) {
    const std::string e_acute = "\xC3\xA9";
    struct Case {
        const char* name;
        std::string host;
        std::optional<std::string> ascii; // nullopt: invalid international domain name
    };
    const Case cases[] = {
        {"1,001 code points", repeat(e_acute, 1000) + "x", "xn--x-9f" + std::string(1000, 'a')},
        {"5,001 code points", repeat(e_acute, 5000) + "x", "xn--x-9f" + std::string(5000, 'a')},
        {"1,200 ideographs then a short label",
         repeat("\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", 400) + ".Example",
         "xn--wgv" + std::string(399, 'a') + "2481kba" + std::string(398, 'b') + "095873eca" +
             std::string(398, 'c') + ".example"},
        // A Punycode label is decoded and checked when the domain is not all ASCII, and kept.
        {"long Punycode label", "\xC3\xBC.XN--x-9f" + std::string(5000, 'a'),
         "xn--tda.xn--x-9f" + std::string(5000, 'a')},
        // Every check still applies to a long label: an unassigned code point, a right-to-left
        // label that ends left-to-right, Punycode that overflows.
        {"unassigned code point", repeat(e_acute, 2000) + "\xCD\xB8", std::nullopt},
        {"bidi rule", repeat("\xD7\x90", 1500) + "a", std::nullopt},
        {"bad Punycode", "\xC3\xBC.xn--" + std::string(3000, 'a') + "-999999999a", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto url = Url::parse("https://" + c.host + "/");
        if (!c.ascii) {
            ASSERT_FALSE(url);
            EXPECT_EQ(url.error(), ParseError::InvalidDomain);
            continue;
        }
        ASSERT_TRUE(url) << describe(url.error());
        EXPECT_EQ(url->hostname(), *c.ascii);
    }
}

// Hosts of megabytes. Domain to ASCII once took time in the square of the host's length (the
// first case took minutes); these finish within the test's limit only when it takes time in
// proportion.
TEST(UrlParse, HugeHosts) {
    const std::string e_acute = "\xC3\xA9";
    auto host_of = [](const std::string& host) -> std::string {
        auto url = Url::parse("https://" + host + "/");
        if (!url) return "failure: " + std::string(describe(url.error()));
        return std::string(url->hostname());
    };
    // Megabytes of text: on a mismatch only the sizes are worth printing.
    auto expect_host = [&](const std::string& host, const std::string& expected) {
        std::string actual = host_of(host);
        EXPECT_TRUE(actual == expected) << "got " << actual.size() << " bytes (" << actual.substr(0, 40)
                                        << "...), want " << expected.size();
    };

    // 1,600,000 labels: 4.8 MB.
    expect_host(repeat(e_acute + ".", 1600000) + "x", repeat("xn--9ca.", 1600000) + "x");
    // 400,000 Punycode labels in a domain that is not all ASCII.
    expect_host(e_acute + repeat(".xn--9CA", 400000), "xn--9ca" + repeat(".xn--9ca", 400000));
    // One label of 1.2 MB: 400,000 ideographs, 20,992 distinct, in no order. Its Punycode
    // decodes back to a label that passes every check.
    std::string ideographs;
    for (std::uint32_t i = 0; i < 400000; ++i)
        append_utf8(ideographs, 0x4E00 + (i * 7919u) % 20992u);
    std::string encoded = host_of(ideographs);
    ASSERT_EQ(encoded.substr(0, 4), "xn--");
    expect_host(e_acute + "." + encoded, "xn--9ca." + encoded);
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
