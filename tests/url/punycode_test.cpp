// Punycode both ways. The expected encodings were computed with Python's "punycode" codec, an
// independent implementation without length limits.

#include <cstdint>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "url/punycode.h"

namespace teskan::url {
namespace {

std::u32string repeat(std::u32string_view unit, std::size_t times) {
    std::u32string out;
    for (std::size_t i = 0; i < times; ++i)
        out += unit;
    return out;
}

std::string repeat(std::string_view unit, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i)
        out += unit;
    return out;
}

TEST(Punycode, EncodesAndDecodesLabelsOfAnyLength) {
    struct Case {
        const char* name;
        std::u32string decoded;
        std::string encoded;
    };
    const Case cases[] = {
        // Samples of RFC 3492, section 7.1.
        {"arabic",
         U"\u0644\u064A\u0647\u0645\u0627\u0628\u062A\u0643\u0644\u0645\u0648\u0634\u0639\u0631\u0628\u064A"
         U"\u061F",
         "egbpdaj6bu4bxfgehfvwxn"},
        {"chinese", U"\u4ED6\u4EEC\u4E3A\u4EC0\u4E48\u4E0D\u8BF4\u4E2D\u6587", "ihqwcrb4cv8a8dqg056pqjye"},
        {"japanese with ASCII", U"3\u5E74B\u7D44\u91D1\u516B\u5148\u751F", "3B-ww4c5e180e575a65lsy2b"},
        {"only ASCII", U"-> $1.00 <-", "-> $1.00 <--"},
        {"empty", U"", ""},
        // Past the 1,000 code points that ICU's encoder stops at.
        {"1,001 e-acute", repeat(U"\u00E9", 1001) + U"x", "x-9f" + std::string(1001, 'a')},
        {"5,000 e-acute", repeat(U"\u00E9", 5000) + U"x", "x-9f" + std::string(5000, 'a')},
        {"three ideographs 400 times", repeat(U"\u65E5\u672C\u8A9E", 400),
         "wgv" + std::string(399, 'a') + "2481kba" + std::string(398, 'b') + "095873eca" +
             std::string(398, 'c')},
        {"1,200 basic code points", repeat(U"b\u00FCcher-", 200),
         repeat("bcher-", 200) + "-9t5jga" + std::string(198, 'g')},
        // The largest delta that fits 32 bits: (0x10FFFF - 0x80) * 3855 + 3854.
        {"largest delta", std::u32string(3854, U'a') + U"\U0010FFFF", std::string(3854, 'a') + "-tp357616a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(punycode_encode(c.decoded), c.encoded);
        EXPECT_EQ(punycode_decode(c.encoded), c.decoded);
    }
}

TEST(Punycode, DecodingRefusesWhatIsNoPunycode) {
    const char* cases[] = {
        "-9ca",         // a leading '-' is no delimiter but a bad digit
        "\xC3\xA9-9ca", // non-ASCII before the delimiter
        "a!",           // no digit
        "9",            // a number cut short
        "999999999a",   // overflow
        "ib9b",         // U+D800
        "en32g",        // one past U+10FFFF ("dn32g" is U+10FFFF itself)
    };
    for (const char* input : cases)
        EXPECT_EQ(punycode_decode(input), std::nullopt) << input;
    EXPECT_EQ(punycode_decode("dn32g"), U"\U0010FFFF");
}

TEST(Punycode, EncodingRefusesADeltaPast32Bits) {
    EXPECT_EQ(punycode_encode(std::u32string(3855, U'a') + U"\U0010FFFF"), std::nullopt);
}

// Labels of hundreds of thousands of code points, with thousands of distinct ones, in the orders
// that make a plain encoder scan the label once per code point and a plain decoder shift its
// output at every insertion: both would take far longer than the test's limit.
TEST(Punycode, RoundTripsHugeLabels) {
    std::u32string shuffled, descending;
    for (std::uint32_t i = 0; i < 400000; ++i) {
        shuffled += static_cast<char32_t>(0x4E00 + (i * 7919u) % 20992u);
        descending += static_cast<char32_t>(0x4E00 + 20991u - i % 20992u);
    }
    for (const std::u32string* label : {&shuffled, &descending}) {
        auto encoded = punycode_encode(*label);
        ASSERT_TRUE(encoded);
        EXPECT_EQ(punycode_decode(*encoded), *label);
    }
}

} // namespace
} // namespace teskan::url
