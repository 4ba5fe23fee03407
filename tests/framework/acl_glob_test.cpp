#include "framework/acl/glob.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace teskan::framework::acl {
namespace {

struct GlobCase {
    const char* pattern;
    const char* text;
    bool matches;
};

class GlobMatch : public testing::TestWithParam<GlobCase> {};

TEST_P(GlobMatch, MatchesExactlyWhatThePatternSays) {
    const GlobCase& c = GetParam();
    auto glob = Glob::compile(c.pattern);
    ASSERT_TRUE(glob) << glob.error();
    EXPECT_EQ(glob->matches(c.text), c.matches)
        << "pattern \"" << c.pattern << "\" text \"" << c.text << "\"";
}

INSTANTIATE_TEST_SUITE_P(
    Labels, GlobMatch,
    testing::Values(
        // Plain labels match only themselves, letter case and length included.
        GlobCase{"main", "main", true}, GlobCase{"main", "Main", false}, GlobCase{"main", "main2", false},
        GlobCase{"main", "mai", false}, GlobCase{"main", "", false}, GlobCase{"probe", "probe2", false},
        GlobCase{"probe", "probe ", false}, GlobCase{"", "", true}, GlobCase{"a/b", "a/b", true},
        GlobCase{"a/b", "a//b", false}, GlobCase{"a/b", "a/b/", false}, GlobCase{"é", "é", true},
        GlobCase{"é", "e\xcc\x81", false},
        // "*" stays within one component.
        GlobCase{"*", "main", true}, GlobCase{"*", "", true}, GlobCase{"*", "a/b", false},
        GlobCase{"win-*", "win-1", true}, GlobCase{"win-*", "win-", true}, GlobCase{"win-*", "win", false},
        GlobCase{"*-x", "a-x-x", true}, GlobCase{"a*b*c", "aXbYbZc", true},
        GlobCase{"a*b*c", "aXbYbZ", false}, GlobCase{"a/*", "a/b", true}, GlobCase{"a/*", "a/b/c", false},
        GlobCase{"*/b", "a/b", true},
        // "**" spans whole components, zero included.
        GlobCase{"**", "a/b/c", true}, GlobCase{"**", "", true}, GlobCase{"a/**/b", "a/b", true},
        GlobCase{"a/**/b", "a/x/y/b", true}, GlobCase{"a/**/b", "a/x/y/c", false},
        GlobCase{"**/b", "x/y/b", true}, GlobCase{"**/b", "x/yb", false}, GlobCase{"a/**", "a/x/y", true},
        GlobCase{"a/**", "ab/x", false}, GlobCase{"**/*.html", "pages/index.html", true},
        // "?" is one character, never the separator; a character is a whole UTF-8 sequence.
        GlobCase{"m?in", "main", true}, GlobCase{"m?in", "min", false}, GlobCase{"m?in", "maain", false},
        GlobCase{"a?b", "a/b", false}, GlobCase{"caf?", "café", true},
        GlobCase{"caf?", "cafe\xcc\x81", false},
        // Classes, ranges, negation, and "]" as a first member.
        GlobCase{"[mp]ain", "main", true}, GlobCase{"[mp]ain", "pain", true},
        GlobCase{"[mp]ain", "rain", false}, GlobCase{"w[0-9]", "w7", true}, GlobCase{"w[0-9]", "wa", false},
        GlobCase{"w[!0-9]", "wa", true}, GlobCase{"w[!0-9]", "w7", false}, GlobCase{"w[!0-9]", "w", false},
        GlobCase{"[]]", "]", true}, GlobCase{"[!]]", "]", false}, GlobCase{"[!]]", "x", true},
        GlobCase{"[a-]", "-", true}, GlobCase{"[*]", "*", true}, GlobCase{"[*]", "x", false},
        GlobCase{"a[!b]c", "a/c", false}, GlobCase{"[é]", "é", true}));

TEST(GlobCompile, RefusesMalformedPatternsWithTheReason) {
    struct Case {
        const char* pattern;
        const char* error;
    };
    for (const Case& c : {
             Case{"[abc", "invalid glob pattern \"[abc\": unclosed character class"},
             Case{"[", "invalid glob pattern \"[\": unclosed character class"},
             Case{"[]", "invalid glob pattern \"[]\": unclosed character class"},
             Case{"[!]", "invalid glob pattern \"[!]\": unclosed character class"},
             Case{"a[b/c]", "invalid glob pattern \"a[b/c]\": unclosed character class"},
             Case{"[z-a]", "invalid glob pattern \"[z-a]\": a class range runs backwards"},
             Case{"a**", "invalid glob pattern \"a**\": \"**\" must be a whole path component"},
             Case{"**b/c", "invalid glob pattern \"**b/c\": \"**\" must be a whole path component"},
             Case{"x/***", "invalid glob pattern \"x/***\": \"**\" must be a whole path component"},
             Case{"m\xff", "invalid glob pattern \"m\xff\": not valid UTF-8"},
         }) {
        auto glob = Glob::compile(c.pattern);
        ASSERT_FALSE(glob) << c.pattern;
        EXPECT_EQ(glob.error(), c.error);
    }
}

// Rules are copied into every admitted call; a copy must judge alone once its original is gone.
TEST(GlobMatchText, ACopyMatchesAsTheOriginalAfterTheOriginalIsGone) {
    for (const GlobCase& c : {GlobCase{"main", "main", true}, GlobCase{"win-*", "win-1", true}}) {
        auto glob = Glob::compile(c.pattern);
        ASSERT_TRUE(glob);
        std::optional<Glob> copy(*glob);
        glob = Err(std::string("gone"));
        EXPECT_TRUE(copy->matches(c.text)) << c.pattern;
        EXPECT_FALSE(copy->matches("other")) << c.pattern;
    }
}

TEST(GlobMatchText, InvalidUtf8InALabelMatchesNoLiteral) {
    auto glob = Glob::compile("m?in");
    ASSERT_TRUE(glob);
    EXPECT_TRUE(glob->matches("m\xffin")); // one stray byte is one character
    auto literal = Glob::compile("main");
    ASSERT_TRUE(literal);
    EXPECT_FALSE(literal->matches("m\xe1in"));
}

} // namespace
} // namespace teskan::framework::acl
