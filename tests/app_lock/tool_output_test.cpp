/*
 * Table tests for the output helpers: split_output_lines cutting text at line ends,
 * lists_enrolled_finger spotting a listed finger, and VerifyMatchScan finding the marker however
 * its input is cut into pieces while keeping only a bounded tail. Each table is looped over with
 * the case label or text streamed into the failure message.
 */
#include "app_lock/tool_output.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace teskan::app_lock {
namespace {

// An empty text gives no lines, and a trailing line end adds no empty last line: "one\n" gives
// {"one"}, while "\n\n" gives two empty lines.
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
    // The text is quoted in the message so empty cases and stray white space stay visible.
    for (const auto& c : cases)
        EXPECT_EQ(split_output_lines(c.text), c.lines) << '"' << c.text << '"';
}

struct MatchCase {
    const char* what;
    std::string output;
    bool expected;
};

// Only white space may come before the hyphen, and the hyphen, exactly one space and the hash must
// follow directly; the space kinds that count, and the look-alikes that do not, are given by the
// case labels.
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

// Every way of cutting the output into up to three pieces gives the verdict of the whole: a match split
// between pieces, a "\r\n" or a malformed sequence split between them, change nothing.
TEST(VerifyMatchScan, AnyLineContainingTheMatchWhateverThePieces) {
    // A partial start or malformed bytes just before the marker must still match
    // ("verify-verify-match"), while any line end, byte or character inside it must break the
    // match.
    const MatchCase cases[] = {
        {"own line", "Verify started!\nVerify result: verify-match (done)\n", true},
        {"middle of a line", "result=verify-match;", true},
        {"last line without line end, crlf before", "a\r\nb\r\nverify-match", true},
        {"crlf right after", "verify-match\r\n", true},
        {"invalid UTF-8 before", "\xC0\xAF\xED\xA0\x80verify-match\n", true},
        {"truncated sequence right before", "\xE2\x82verify-match", true},
        {"lone lead byte right before", "\xF0verify-match\n", true},
        {"replacement character right before", "\xEF\xBF\xBDverify-match", true},
        {"begun twice", "verify-verify-match", true},
        {"no match", "Verify result: verify-no-match (done)\n", false},
        {"split across lines", "verify-\nmatch\n", false},
        {"split by carriage return", "verify-\rmatch\n", false},
        {"split by crlf", "verify-\r\nmatch", false},
        {"malformed byte inside", "verify\xFF-match", false},
        {"truncated sequence inside", "verify-\xC3match", false},
        {"character inside", "verify-\xC3\xA9match", false},
        {"almost, twice", "verify-matcverify-matc", false},
        {"empty", "", false},
    };
    for (const auto& c : cases) {
        const std::string_view output = c.output;
        // Both cut points range over every pair with first <= second, empty pieces included,
        // giving (n+1)(n+2)/2 runs per case; a 12-byte output gives 91.
        for (std::size_t first = 0; first <= output.size(); ++first) {
            for (std::size_t second = first; second <= output.size(); ++second) {
                // A fresh scan per cut keeps one split's state out of the next.
                VerifyMatchScan scan;
                scan.feed(output.substr(0, first));
                scan.feed(output.substr(first, second - first));
                scan.feed(output.substr(second));
                EXPECT_EQ(scan.found(), c.expected) << c.what << ", cut at " << first << " and " << second;
            }
        }
        // Single bytes are the finest cut: every multibyte sequence and the marker arrive split at
        // every position.
        VerifyMatchScan byte_by_byte;
        for (char byte : output)
            byte_by_byte.feed(std::string_view(&byte, 1));
        EXPECT_EQ(byte_by_byte.found(), c.expected) << c.what << ", byte by byte";
    }
}

// However much comes, in whatever pieces, only a few bytes are kept; and a match at the end of it all
// is still found.
TEST(VerifyMatchScan, KeepsAFewBytesWhateverComes) {
    // The floods stress the kept tail: a line with no end, many CRLF lines carrying a near miss,
    // and a long run of bytes the test treats as malformed.
    const std::string long_line(1 << 20, 'x');
    const std::string lines = [] {
        std::string text;
        while (text.size() < (1 << 20))
            text += "Verify result: verify-no-match (done)\r\n";
        return text;
    }();
    const std::string malformed(1 << 20, '\xC3');
    // One scan takes every flood in turn, so what it keeps from one must stay bounded while the
    // next arrives.
    VerifyMatchScan scan;
    for (const std::string* flood : {&long_line, &lines, &malformed}) {
        // Sizes around 12, the marker's length, and larger powers of two cut the floods at many
        // offsets.
        for (std::size_t piece : {1, 5, 11, 12, 13, 4096, 16384, 1 << 20}) {
            for (std::size_t at = 0; at < flood->size(); at += piece) {
                scan.feed(std::string_view(*flood).substr(at, piece));
                ASSERT_LE(scan.kept_bytes(), VerifyMatchScan::max_kept) << "pieces of " << piece;
            }
        }
    }
    EXPECT_FALSE(scan.found());
    scan.feed("verify-");
    scan.feed("match");
    EXPECT_TRUE(scan.found());
    // Once the marker is found nothing is kept, so kept_bytes is zero.
    EXPECT_EQ(scan.kept_bytes(), 0u);
}

} // namespace
} // namespace teskan::app_lock
