// Each way a parse can fail, with an input that fails that way and the exact text it reports.

#include <sys/mman.h>

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "url/url.h"

namespace teskan::url {
namespace {

// One failing input, an optional base to resolve it against, the ParseError expected, and the
// exact text describe gives for that error.
struct ErrorCase {
    const char* input;
    const char* base; // null: parse without a base
    ParseError error;
    const char* description;
};

const ErrorCase error_cases[] = {
    {"https://", nullptr, ParseError::EmptyHost, "empty host"},
    {"http://user:pass@/path", nullptr, ParseError::EmptyHost, "empty host"},
    {"http://:80/", nullptr, ParseError::EmptyHost, "empty host"},
    {"https://\xEF\xBF\xBD.example/", nullptr, ParseError::InvalidDomain,
     "invalid international domain name"},
    {"https://xn--a.\xC3\x9F/", nullptr, ParseError::InvalidDomain, "invalid international domain name"},
    {"https://%C2%AD/", nullptr, ParseError::InvalidDomain, "invalid international domain name"},
    {"http://localhost:99999", nullptr, ParseError::InvalidPort, "invalid port number"},
    {"http://localhost:65536/", nullptr, ParseError::InvalidPort, "invalid port number"},
    {"http://localhost:8o/", nullptr, ParseError::InvalidPort, "invalid port number"},
    {"http://1.2.3.256/", nullptr, ParseError::InvalidIpv4, "invalid IPv4 address"},
    {"http://0x100000000/", nullptr, ParseError::InvalidIpv4, "invalid IPv4 address"},
    {"http://example.09/", nullptr, ParseError::InvalidIpv4, "invalid IPv4 address"},
    {"http://[::1/", nullptr, ParseError::InvalidIpv6, "invalid IPv6 address"},
    {"http://[1::2::3]/", nullptr, ParseError::InvalidIpv6, "invalid IPv6 address"},
    {"http://[::1.2.3.04]/", nullptr, ParseError::InvalidIpv6, "invalid IPv6 address"},
    {"http://exa mple.test/", nullptr, ParseError::InvalidDomainCharacter, "invalid domain character"},
    {"http://a%25b/", nullptr, ParseError::InvalidDomainCharacter, "invalid domain character"},
    {"sc://a^b/", nullptr, ParseError::InvalidDomainCharacter, "invalid domain character"},
    {"example.test", nullptr, ParseError::RelativeWithoutBase, "relative URL without a base"},
    {"", nullptr, ParseError::RelativeWithoutBase, "relative URL without a base"},
    {"1http://x/", nullptr, ParseError::RelativeWithoutBase, "relative URL without a base"},
    {"other", "mailto:someone@example.test", ParseError::RelativeWithOpaqueBase,
     "relative URL with a cannot-be-a-base base"},
};

TEST(UrlParseError, EachKindHasItsInputAndText) {
    for (const ErrorCase& c : error_cases) {
        SCOPED_TRACE(c.input);
        std::optional<Url> base;
        // Each listed base is expected to parse; it is dereferenced without a check.
        if (c.base) base = *Url::parse(c.base);
        auto url = Url::parse(c.input, base ? &*base : nullptr);
        // On an unexpected success this reports the href and ends the test, so later cases do not
        // run.
        ASSERT_FALSE(url) << "parsed as " << url->href();
        EXPECT_EQ(url.error(), c.error);
        EXPECT_EQ(describe(url.error()), c.description);
    }
}

TEST(UrlParseError, InputOfFourGibibytesIsRefusedUnread) {
    // 1 << 32 is 4,294,967,296 bytes, one more than the largest length that fits in 32 bits.
    constexpr std::size_t size = std::size_t{1} << 32;
    // Untouched anonymous pages: the parser must refuse by length without reading them.
    void* pages = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(pages, MAP_FAILED);
    auto url = Url::parse(std::string_view(static_cast<const char*>(pages), size));
    // Unmapped before the assertions, because a failing ASSERT returns early and would otherwise
    // leave the 4 GiB mapping in place.
    munmap(pages, size);
    ASSERT_FALSE(url);
    EXPECT_EQ(url.error(), ParseError::TooLong);
    EXPECT_EQ(describe(url.error()), "URLs more than 4 GB are not supported");
}

} // namespace
} // namespace teskan::url
