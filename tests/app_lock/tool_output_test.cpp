#include "app_lock/tool_output.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace teskan::app_lock {
namespace {

struct SplitCase {
    std::string text;
    std::vector<std::string_view> lines;
};

TEST(SplitOutputLines, LineEndsAndLastPiece) {
    const SplitCase cases[] = {
        {"", {}},
        {"one", {"one"}},
        {"one\n", {"one"}},
        {"one\r\ntwo", {"one", "two"}},
        {"one\ntwo\r", {"one", "two\r"}}, // a last piece keeps its "\r"
        {"\n\n", {"", ""}},
        {"a\r\r\n", {"a\r"}}, // only the "\r" right before "\n" goes
        {"a\rb\n", {"a\rb"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(split_output_lines(c.text), c.lines) << '"' << c.text << '"';
}

struct MatchCase {
    const char* what;
    std::string output;
    bool expected;
};

TEST(ListsEnrolledFinger, LeadingWhiteSpaceThenHyphenSpaceHash) {
    const MatchCase cases[] = {
        {"two spaces and more text", "Fingerprints for user tester:\n  - #0: right-index-finger\n", true},
        {"tab", "\t- #0\n", true},
        {"no-break space", "\xC2\xA0- #0\n", true},
        {"ideographic space and vertical tab", "\xE3\x80\x80\v- #0\n", true},
        {"at the very start", "- #", true},
        {"crlf line", "header\r\n  - #0: left-thumb\r\nfooter\r\n", true},
        {"last line without line end", "header\n - #1", true},
        {"invalid UTF-8 on an earlier line", "\xFF\xFE\xC3(\n  - #0\n", true},
        {"after other text", "fingers - #0\n", false},
        {"hyphen without space", "  -#0\n", false},
        {"hyphen space other", "  - 0\n", false},
        {"two spaces inside", "  -  #0\n", false},
        {"replacement character is not white space", "\xFF- #0\n", false},
        {"zero width space is not white space", "\xE2\x80\x8B- #0\n", false},
        {"empty", "", false},
        {"no fingers", "User tester has no fingers enrolled for Fake Reader.\n", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(lists_enrolled_finger(c.output), c.expected) << c.what;
}

TEST(ReportsVerifyMatch, AnywhereInALine) {
    const MatchCase cases[] = {
        {"own line", "Verify started!\nVerify result: verify-match (done)\n", true},
        {"middle of a line", "result=verify-match;", true},
        {"last line without line end, crlf before", "a\r\nb\r\nverify-match", true},
        {"invalid UTF-8 before", "\xC0\xAF\xED\xA0\x80verify-match\n", true},
        {"no match", "Verify result: verify-no-match (done)\n", false},
        {"split across lines", "verify-\nmatch\n", false},
        {"split by carriage return", "verify-\rmatch\n", false},
        {"empty", "", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(reports_verify_match(c.output), c.expected) << c.what;
}

} // namespace
} // namespace teskan::app_lock
