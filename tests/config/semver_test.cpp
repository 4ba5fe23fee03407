/*
 * Table tests for parse_version. Valid strings are compared field by field with an expected
 * SemVer: major, minor, patch, the pre-release identifiers, then the build identifiers. Invalid
 * strings must be refused with an error that contains a given fragment and also quotes the whole
 * input.
 */
#include "config/semver.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace teskan::config {
namespace {

struct Valid {
    const char* text;
    framework::SemVer expected;
};

TEST(ParseVersion, ReadsNumbersAndIdentifiers) {
    const Valid cases[] = {
        {"0.1.0", {0, 1, 0, {}, {}}},
        {"10.20.30", {10, 20, 30, {}, {}}},
        {"1.0.0-alpha", {1, 0, 0, {"alpha"}, {}}},
        {"1.0.0-alpha.1.0", {1, 0, 0, {"alpha", "1", "0"}, {}}},
        {"1.0.0-x-y-z.--", {1, 0, 0, {"x-y-z", "--"}, {}}},
        {"1.0.0+001.sha-5114f85", {1, 0, 0, {}, {"001", "sha-5114f85"}}},
        {"1.0.0-rc.1+build.1", {1, 0, 0, {"rc", "1"}, {"build", "1"}}},
        {"1.0.0-0A.is.legal", {1, 0, 0, {"0A", "is", "legal"}, {}}},
        {"18446744073709551615.0.0", {UINT64_MAX, 0, 0, {}, {}}},
    };
    for (const auto& c : cases) {
        auto version = parse_version(c.text);
        ASSERT_TRUE(version) << c.text << ": " << version.error();
        EXPECT_EQ(*version, c.expected) << c.text;
    }
}

struct Invalid {
    const char* text;
    // Matched as a substring of the error, so the rest of the message may vary.
    const char* reason; // part of the error text
};

TEST(ParseVersion, RefusesWhatSemanticVersioningRefuses) {
    const Invalid cases[] = {
        {"", "major"},
        {"1", "after the major"},
        {"1.2", "after the minor"},
        {"1.2.", "patch"},
        {"01.2.3", "leading zero"},
        {"1.02.3", "leading zero"},
        {"1.2.03", "leading zero"},
        {"18446744073709551616.0.0", "64 bits"},
        {"1.2.3-", "empty pre-release"},
        {"1.2.3-a..b", "empty pre-release"},
        {"1.2.3-01", "leading zero"},
        {"1.2.3-a_b", "invalid character"},
        {"1.2.3+", "empty build"},
        {"1.2.3+a+b", "invalid character"},
        {"1.2.3 ", "unexpected"},
        {"v1.2.3", "major"},
        {"1.2.3.4", "unexpected"},
        {"-1.2.3", "major"},
    };
    for (const auto& c : cases) {
        auto version = parse_version(c.text);
        ASSERT_FALSE(version) << '"' << c.text << "\" was accepted";
        // The check uses find, not equality, so only the fragment in reason has to appear in the
        // error.
        EXPECT_NE(version.error().find(c.reason), std::string::npos) << c.text << ": " << version.error();
        // The error must quote the input, so even the empty case must contain a pair of double
        // quotes.
        EXPECT_NE(version.error().find(std::string("\"") + c.text + "\""), std::string::npos)
            << version.error();
    }
}

} // namespace
} // namespace teskan::config
