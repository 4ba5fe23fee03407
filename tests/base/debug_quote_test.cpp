#include "base/debug_quote.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace teskan {
namespace {

struct QuoteCase {
    const char* name;
    std::string input;
    std::string expected;

    // Printing only the name keeps raw control bytes out of the test output.
    friend void PrintTo(const QuoteCase& c, std::ostream* os) { *os << c.name; }
};

class QuoteForDebug : public testing::TestWithParam<QuoteCase> {};

TEST_P(QuoteForDebug, EscapesLikeADebugView) {
    EXPECT_EQ(quote_for_debug(GetParam().input), GetParam().expected);
}

// The name lambda turns each case name into the test's suffix, so names must be unique and valid
// identifiers.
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
} // namespace teskan
