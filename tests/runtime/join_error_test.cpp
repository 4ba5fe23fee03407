#include "runtime/join_error.h"

#include <gtest/gtest.h>

#include <any>
#include <ostream>
#include <string>

namespace teskan::runtime {
namespace {

struct DescribeCase {
    const char* name;
    JoinError error;
    std::string expected;

    friend void PrintTo(const DescribeCase& c, std::ostream* os) { *os << c.name; }
};

class Describe : public testing::TestWithParam<DescribeCase> {};

TEST_P(Describe, GivesTheExactText) {
    EXPECT_EQ(GetParam().error.describe(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, Describe,
    testing::Values(
        DescribeCase{"cancelled", JoinError::cancelled(7), "task 7 was cancelled"},
        DescribeCase{"text", JoinError::panicked(12, "boom"), "task 12 panicked with message \"boom\""},
        DescribeCase{"empty_text", JoinError::panicked(3, ""), "task 3 panicked with message \"\""},
        DescribeCase{"no_text", JoinError::panicked(41, std::nullopt), "task 41 panicked"},
        DescribeCase{"quote_backslash_newline", JoinError::panicked(5, "say \"hi\"\\\nbye"),
                     "task 5 panicked with message \"say \\\"hi\\\"\\\\\\nbye\""},
        DescribeCase{"from_text_payload", JoinError::from_panic(9, PanicPayload{"read failed", {}}),
                     "task 9 panicked with message \"read failed\""},
        DescribeCase{"from_other_payload", JoinError::from_panic(9, PanicPayload{std::nullopt, std::any(42)}),
                     "task 9 panicked"},
        DescribeCase{"large_id", JoinError::cancelled(18446744073709551615u),
                     "task 18446744073709551615 was cancelled"}),
    [](const auto& test) { return std::string(test.param.name); });

struct QuoteCase {
    const char* name;
    std::string input;
    std::string expected;

    friend void PrintTo(const QuoteCase& c, std::ostream* os) { *os << c.name; }
};

class QuoteForDebug : public testing::TestWithParam<QuoteCase> {};

TEST_P(QuoteForDebug, EscapesLikeADebugView) {
    EXPECT_EQ(quote_for_debug(GetParam().input), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, QuoteForDebug,
    testing::Values(QuoteCase{"plain", "abc", "\"abc\""},
                    QuoteCase{"named_escapes", std::string("\t\r\n\0|", 5), "\"\\t\\r\\n\\0|\""},
                    QuoteCase{"single_quote_stays", "it's", "\"it's\""},
                    QuoteCase{"other_c0_controls", "\x01\x1b\x1f", "\"\\u{1}\\u{1b}\\u{1f}\""},
                    QuoteCase{"delete", "\x7f", "\"\\u{7f}\""},
                    QuoteCase{"c1_controls", "\xc2\x80\xc2\x85\xc2\x9f", "\"\\u{80}\\u{85}\\u{9f}\""},
                    // U+00A0 shares the lead byte of the C1 controls but is printable.
                    QuoteCase{"no_break_space_and_accents", "\xc2\xa0\xc3\xa9\xe2\x82\xac",
                              "\"\xc2\xa0\xc3\xa9\xe2\x82\xac\""},
                    QuoteCase{"space_and_tilde_stay", " ~", "\" ~\""},
                    QuoteCase{"malformed_utf8",
                              "a\xff"
                              "b",
                              "\"a\xef\xbf\xbd"
                              "b\""},
                    QuoteCase{"lead_byte_at_end", "x\xc2", "\"x\xef\xbf\xbd\""}),
    [](const auto& test) { return std::string(test.param.name); });

} // namespace
} // namespace teskan::runtime
