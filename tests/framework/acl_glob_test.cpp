/*
 * Checks the glob used for window labels in four ways. A table of pattern, text and expected
 * verdict is compiled and matched row by row. Malformed patterns must be refused with exact
 * messages. A copied glob must keep matching after its original is overwritten. Stray bytes in a
 * label are counted against "?" and against literals.
 */
#include "framework/acl/glob.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

namespace teskan::framework::acl {
namespace {

// One table row. Its name becomes the generated gtest name, so it must be unique and made only of
// letters, digits and underscores.
struct GlobCase {
    const char* name;
    const char* pattern;
    const char* text;
    bool matches;

    // gtest prints a failing parameter through PrintTo; printing only the name keeps the output to
    // the row's label.
    friend void PrintTo(const GlobCase& c, std::ostream* os) { *os << c.name; }
};

class GlobMatch : public testing::TestWithParam<GlobCase> {};

TEST_P(GlobMatch, MatchesExactlyWhatThePatternSays) {
    const GlobCase& c = GetParam();
    auto glob = Glob::compile(c.pattern);
    // ASSERT ends the row on a compile failure, so glob is never dereferenced while it holds an
    // error.
    ASSERT_TRUE(glob) << glob.error();
    EXPECT_EQ(glob->matches(c.text), c.matches)
        << "pattern \"" << c.pattern << "\" text \"" << c.text << "\"";
}

INSTANTIATE_TEST_SUITE_P(
    Labels, GlobMatch,
    testing::Values(
        // Plain labels match only themselves, letter case and length included.
        GlobCase{"plain_matches_itself", "main", "main", true},
        GlobCase{"plain_is_case_sensitive", "main", "Main", false},
        GlobCase{"plain_refuses_longer", "main", "main2", false},
        GlobCase{"plain_refuses_shorter", "main", "mai", false},
        GlobCase{"plain_refuses_empty", "main", "", false},
        GlobCase{"probe_refuses_digit_suffix", "probe", "probe2", false},
        GlobCase{"probe_refuses_trailing_blank", "probe", "probe ", false},
        GlobCase{"empty_matches_empty", "", "", true},
        GlobCase{"plain_with_slash_matches_itself", "a/b", "a/b", true},
        GlobCase{"plain_with_slash_refuses_doubled_slash", "a/b", "a//b", false},
        GlobCase{"plain_with_slash_refuses_trailing_slash", "a/b", "a/b/", false},
        GlobCase{"plain_non_ascii_matches_itself", "\u00e9", "\u00e9", true},
        GlobCase{"plain_precomposed_refuses_decomposed", "\u00e9", "e\xcc\x81", false},
        // "*" stays within one component.
        GlobCase{"star_matches_label", "*", "main", true}, GlobCase{"star_matches_empty", "*", "", true},
        GlobCase{"star_stops_at_separator", "*", "a/b", false},
        GlobCase{"prefix_star_matches_suffix", "win-*", "win-1", true},
        GlobCase{"prefix_star_matches_nothing_more", "win-*", "win-", true},
        GlobCase{"prefix_star_needs_whole_prefix", "win-*", "win", false},
        GlobCase{"star_backtracks", "*-x", "a-x-x", true},
        GlobCase{"two_stars_match", "a*b*c", "aXbYbZc", true},
        GlobCase{"two_stars_need_last_literal", "a*b*c", "aXbYbZ", false},
        GlobCase{"star_after_separator", "a/*", "a/b", true},
        GlobCase{"star_after_separator_is_one_component", "a/*", "a/b/c", false},
        GlobCase{"star_before_separator", "*/b", "a/b", true},
        // "**" spans whole components, zero included.
        GlobCase{"double_star_spans_components", "**", "a/b/c", true},
        GlobCase{"double_star_matches_empty", "**", "", true},
        GlobCase{"double_star_matches_zero_components", "a/**/b", "a/b", true},
        GlobCase{"double_star_matches_two_components", "a/**/b", "a/x/y/b", true},
        GlobCase{"double_star_needs_the_tail", "a/**/b", "a/x/y/c", false},
        GlobCase{"leading_double_star", "**/b", "x/y/b", true},
        GlobCase{"leading_double_star_needs_whole_component", "**/b", "x/yb", false},
        GlobCase{"trailing_double_star", "a/**", "a/x/y", true},
        GlobCase{"trailing_double_star_needs_whole_component", "a/**", "ab/x", false},
        GlobCase{"double_star_then_star", "**/*.html", "pages/index.html", true},
        // "?" is one character, never the separator; a character is a whole UTF-8 sequence.
        GlobCase{"question_matches_one", "m?in", "main", true},
        GlobCase{"question_needs_one", "m?in", "min", false},
        GlobCase{"question_matches_only_one", "m?in", "maain", false},
        GlobCase{"question_never_separator", "a?b", "a/b", false},
        GlobCase{"question_matches_utf8_sequence", "caf?", "café", true},
        GlobCase{"question_is_one_code_point", "caf?", "cafe\xcc\x81", false},
        // Classes, ranges, negation, and "]" as a first member.
        GlobCase{"class_first_member", "[mp]ain", "main", true},
        GlobCase{"class_second_member", "[mp]ain", "pain", true},
        GlobCase{"class_refuses_other", "[mp]ain", "rain", false},
        GlobCase{"range_matches", "w[0-9]", "w7", true}, GlobCase{"range_refuses", "w[0-9]", "wa", false},
        GlobCase{"negated_range_matches", "w[!0-9]", "wa", true},
        GlobCase{"negated_range_refuses", "w[!0-9]", "w7", false},
        GlobCase{"negated_range_needs_a_character", "w[!0-9]", "w", false},
        GlobCase{"bracket_as_first_member", "[]]", "]", true},
        GlobCase{"negated_bracket_refuses_bracket", "[!]]", "]", false},
        GlobCase{"negated_bracket_matches_other", "[!]]", "x", true},
        GlobCase{"trailing_dash_is_literal", "[a-]", "-", true},
        GlobCase{"star_in_class_is_literal", "[*]", "*", true},
        GlobCase{"star_in_class_is_no_wildcard", "[*]", "x", false},
        GlobCase{"negated_class_never_separator", "a[!b]c", "a/c", false},
        GlobCase{"class_utf8_member", "[é]", "é", true}),
    [](const testing::TestParamInfo<GlobCase>& test) { return std::string(test.param.name); });

// Each message must quote the pattern and name the rule. "[]" and "[!]" count as unclosed because
// a "]" right after "[" or "[!" is a member, not the end. "a[b/c]" is also unclosed because the
// class does not close before the "/".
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
        // ASSERT_FALSE ends the whole test at the first pattern that compiles, so error() is only
        // read on a refused pattern.
        ASSERT_FALSE(glob) << c.pattern;
        EXPECT_EQ(glob.error(), c.error);
    }
}

// Rules are copied into every admitted call; a copy must judge alone once its original is gone.
TEST(GlobMatchText, ACopyMatchesAsTheOriginalAfterTheOriginalIsGone) {
    for (const GlobCase& c :
         {GlobCase{"plain", "main", "main", true}, GlobCase{"star", "win-*", "win-1", true}}) {
        auto glob = Glob::compile(c.pattern);
        ASSERT_TRUE(glob);
        // The copy is taken before glob is overwritten with an error value, so the checks below
        // depend only on what the copy holds.
        std::optional<Glob> copy(*glob);
        glob = Err(std::string("gone"));
        EXPECT_TRUE(copy->matches(c.text)) << c.pattern;
        // A text that should fail guards against a copy that matches everything.
        EXPECT_FALSE(copy->matches("other")) << c.pattern;
    }
}

// "?" accepts a lone byte as one character, but a literal in the pattern never equals such a byte.
TEST(GlobMatchText, InvalidUtf8InALabelMatchesNoLiteral) {
    auto glob = Glob::compile("m?in");
    ASSERT_TRUE(glob);
    EXPECT_TRUE(glob->matches("m\xffin")); // one stray byte is one character
    auto literal = Glob::compile("main");
    ASSERT_TRUE(literal);
    // A single byte standing where "a" should be fails the literal pattern, even though "m?in"
    // would accept it.
    EXPECT_FALSE(literal->matches("m\xe1in"));
}

} // namespace
} // namespace teskan::framework::acl
