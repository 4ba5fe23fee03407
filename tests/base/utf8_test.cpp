/*
 * Checks the UTF-8 helpers. decode_utf8_lossy replaces each maximal ill-formed subpart with one
 * replacement, and is_valid_utf8 agrees with it. The trim functions strip Unicode White_Space from
 * either end, and count_scalar_values counts characters, not bytes.
 */
#include "base/utf8.h"

#include <gtest/gtest.h>

namespace teskan {
namespace {

// Replacement text that every ill-formed subpart turns into in the expected outputs.
const std::string fffd = "\xEF\xBF\xBD";

TEST(Utf8, LossyDecodingReplacesEachMaximalSubpart) {
    struct Case {
        std::string input;
        std::string expected;
    } cases[] = {
        {"plain ascii", "plain ascii"},
        {"h\xC3\xA9llo \xE2\x82\xAC \xF0\x9F\x98\x80", "h\xC3\xA9llo \xE2\x82\xAC \xF0\x9F\x98\x80"},
        {"a\x80"
         "b",
         "a" + fffd + "b"},
        {"\xC0\xAF", fffd + fffd}, // overlong lead bytes are single errors
        {"\xE2\x82", fffd},        // truncated at the end: one replacement
        {"\xE2\x82x", fffd + "x"},
        {"\xED\xA0\x80", fffd + fffd + fffd}, // surrogates are not scalar values
        {"\xF0\x9F\x98", fffd},
        {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd}, // above U+10FFFF
        {"\xF5\xFF", fffd + fffd},
        {"\xE0\x80\x80", fffd + fffd + fffd},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decode_utf8_lossy(c.input), c.expected) << c.input;
        // Input is valid exactly when lossy decoding leaves it unchanged, so one table checks both
        // functions.
        EXPECT_EQ(is_valid_utf8(c.input), c.input == c.expected) << c.input;
    }
}

TEST(Utf8, TrimsEveryWhiteSpaceCharacter) {
    const char32_t spaces[] = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,   0xA0,   0x1680,
                               0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006, 0x2007, 0x2008,
                               0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
    for (char32_t c : spaces) {
        std::string s;
        append_utf8(s, c);
        // Each character is encoded with append_utf8 and placed on both sides, twice at the end,
        // so trimming must remove repeated multibyte runs yet keep the inner space of "x y".
        EXPECT_EQ(trim_white_space(s + "x y" + s + s), "x y") << static_cast<unsigned>(c);
        EXPECT_EQ(trim_start_white_space(s + "x" + s), "x" + s);
        EXPECT_EQ(trim_end_white_space(s + "x" + s), s + "x");
    }
}

TEST(Utf8, DoesNotTrimLookalikes) {
    // U+200B ZERO WIDTH SPACE and U+FEFF are not White_Space; U+180E no longer is.
    for (const char* s : {"\xE2\x80\x8Bx", "\xEF\xBB\xBFx", "\xE1\xA0\x8Ex"}) {
        EXPECT_EQ(trim_white_space(s), s);
    }
    EXPECT_EQ(trim_white_space(" \t "), "");
    // Seven bytes holding three scalar values must count as 3.
    EXPECT_EQ(count_scalar_values("a\xC3\xA9\xF0\x9F\x98\x80"), 3u);
}

} // namespace
} // namespace teskan
