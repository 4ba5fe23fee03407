/*
 * Checks the streaming JSON reader through its public calls. skip_value walks one value and stops
 * right after it, read_string and read_number decode a single token, and enter_object,
 * read_member_name, next_member, enter_list and next_element walk containers step by step. Every
 * failure carries a JsonFault and the byte offset where it was found. The Limits given at
 * construction decide whether deep nesting, out-of-range numbers and lone surrogate escapes are
 * refused, replaced or let through.
 */
#include "base/json_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace teskan {
namespace {

// Limits for the checking caller: at most 128 nested containers and no number that overflows a
// double. The default Limits{} accepts both, as the depth test shows.
JsonReader::Limits strict() {
    return {.max_depth = 128, .finite_numbers = true};
}

// Each value is followed by more text; the reader must stop exactly after the value.
TEST(JsonReader, SkipsEachValueAndStopsRightAfterIt) {
    // Covers every kind of value, a number one past the largest that stays Unsigned, every escape
    // form including a surrogate pair, and containers whose strings hold brackets and braces that
    // must not close the container.
    const std::vector<std::string> values = {
        "0",
        "-0.5e+3",
        "18446744073709551616",
        R"("a\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00 é")",
        "true",
        "false",
        "null",
        "[]",
        "{}",
        R"([1,22,255,{"a":[{}]},"]",-1, 2 ,3])",
        R"({ "a" : [ 1 , { "b" : null } ] , "" : "}" })",
    };
    for (const std::string& value : values) {
        for (const JsonReader::Limits& limits : {JsonReader::Limits{}, strict()}) {
            // The appended text starts with a space, so position() equal to value.size() proves
            // the reader consumed no white space after the value; for "0" that is position 1.
            const std::string text = value + " ,rest";
            JsonReader reader(text, limits);
            auto skipped = reader.skip_value();
            ASSERT_TRUE(skipped) << value << " fault at " << skipped.error().at;
            EXPECT_EQ(reader.position(), value.size()) << value;
        }
    }
}

// Where a fault is reported is part of the contract: callers turn the offset into a line and column.
TEST(JsonReader, FaultsSayWhatAndWhere) {
    struct Case {
        std::string text;
        JsonFault fault;
        std::size_t at;
    };
    const std::vector<Case> cases = {
        {"", JsonFault::EndInValue, 0},
        {"[1,", JsonFault::EndInValue, 3},
        {"{\"a\"", JsonFault::EndInObject, 4},
        {"[1 ", JsonFault::EndInList, 3},
        {"\"ab", JsonFault::EndInString, 3},
        {"\"\\u12", JsonFault::EndInString, 5},
        {"-", JsonFault::EndInNumber, 1},
        {"tr", JsonFault::EndInLiteral, 2},
        {"tru ", JsonFault::ExpectedValue, 0},
        {"[+1]", JsonFault::ExpectedValue, 1},
        {"{1:2}", JsonFault::KeyMustBeString, 1},
        {"{\"a\" 1}", JsonFault::ExpectedColon, 5},
        {"{\"a\":1 2}", JsonFault::ExpectedCommaOrBrace, 7},
        {"[1 2]", JsonFault::ExpectedCommaOrBracket, 3},
        {"[1, ]", JsonFault::TrailingComma, 4},
        {"{\"a\":1,}", JsonFault::TrailingComma, 7},
        {"\"a\x01\"", JsonFault::ControlCharacter, 2},
        {"\"a\xC0\xAF\"", JsonFault::InvalidUtf8, 2},
        {"\"a\xED\xA0\x80\"", JsonFault::InvalidUtf8, 2},
        {"\"a\\q\"", JsonFault::InvalidEscape, 2},
        {"\"\\u12g4\"", JsonFault::InvalidEscape, 5},
        {"\"a\\ud800\"", JsonFault::LoneLeadingSurrogate, 2},
        {"\"a\\ud800\\u0041\"", JsonFault::LoneLeadingSurrogate, 2},
        {"\"a\\udc00\"", JsonFault::LoneTrailingSurrogate, 2},
        {"[1.]", JsonFault::InvalidNumber, 3},
        {"[1e+]", JsonFault::InvalidNumber, 4},
        {"[-01]", JsonFault::LeadingZero, 3},
    };
    for (const Case& c : cases) {
        JsonReader reader(c.text);
        auto skipped = reader.skip_value();
        ASSERT_FALSE(skipped) << c.text;
        EXPECT_EQ(skipped.error().fault, c.fault) << c.text;
        EXPECT_EQ(skipped.error().at, c.at) << c.text;
    }
    // skip_value leaves the reader right after the 1, so expect_end must pass over the space
    // itself and point at the x, offset 3.
    JsonReader trailing(" 1 x");
    trailing.skip_white_space();
    ASSERT_TRUE(trailing.skip_value());
    auto end = trailing.expect_end();
    ASSERT_FALSE(end);
    EXPECT_EQ(end.error().fault, JsonFault::TrailingCharacters);
    EXPECT_EQ(end.error().at, 3u);
}

// One caller reads like a builder of values, the other only checks the grammar: the limits must hold
// exactly where asked and nowhere else.
TEST(JsonReader, DepthAndNumberLimitsApplyOnlyWhenAsked) {
    // nested(n) is n opening brackets then n closing ones, so nested(2) is "[[]]" with depth 2.
    auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    struct Case {
        std::string text;
        bool passes_plain;
        bool passes_strict;
        std::size_t strict_fault_at;
    };
    // For nested(129) the strict fault is at 128, the offset of the 129th bracket, the first past
    // max_depth. An out-of-range number is reported at its first character, so 3 in "[0,1e400]".
    // Underflow such as 1e-400 is accepted; only overflow is refused.
    const std::vector<Case> cases = {
        {nested(128), true, true, 0},
        {nested(129), true, false, 128},
        {nested(100000), true, false, 128},
        {"1e308", true, true, 0},
        {"[0,1e400]", true, false, 3},
        {"-1e400", true, false, 0},
        {std::string(300, '9'), true, true, 0},
        {"-" + std::string(308, '9'), true, true, 0},
        {std::string(400, '9'), true, false, 0},
        {"1e-400", true, true, 0},
    };
    for (const Case& c : cases) {
        JsonReader plain(c.text);
        EXPECT_EQ(plain.skip_value().has_value(), c.passes_plain) << c.text.substr(0, 20);
        JsonReader limited(c.text, strict());
        auto skipped = limited.skip_value();
        EXPECT_EQ(skipped.has_value(), c.passes_strict) << c.text.substr(0, 20);
        if (!skipped) {
            // Texts starting with two brackets are the nesting cases; every other failing text
            // fails on a number.
            EXPECT_EQ(skipped.error().fault, c.text[0] == '[' && c.text[1] == '['
                                                 ? JsonFault::TooDeep
                                                 : JsonFault::NumberOutOfRange);
            EXPECT_EQ(skipped.error().at, c.strict_fault_at) << c.text.substr(0, 20);
        }
    }
    // The depth counts from the container the caller is in.
    JsonReader inside("[[]]", strict());
    // Starting from depth 127, the outer list reaches 128 and the inner one 129, past the strict
    // limit of 128.
    EXPECT_FALSE(inside.skip_value(127));
}

TEST(JsonReader, LoneSurrogatesBecomeReplacementCharactersOnlyWhenAsked) {
    struct Case {
        std::string_view text;
        std::string_view replaced;
    };
    const Case cases[] = {
        {R"("a\ud800")", "a\uFFFD"},
        {R"("\udc00b")", "\uFFFDb"},
        {R"("\ud800\u0041")", "\uFFFDA"},
        // The escape after a lone leading half may itself begin a pair.
        {R"("\ud800\ud83d\ude00")", "\uFFFD\U0001F600"},
        {R"("\udc00\ud800")", "\uFFFD\uFFFD"},
    };
    for (const Case& c : cases) {
        std::string out;
        // The default limits refuse every one of these strings; only replace_lone_surrogates lets
        // them through.
        EXPECT_FALSE(JsonReader(c.text).read_string(out)) << c.text;
        JsonReader lenient(c.text, {.replace_lone_surrogates = true});
        ASSERT_TRUE(lenient.read_string(out)) << c.text;
        EXPECT_EQ(out, c.replaced) << c.text;
        EXPECT_TRUE(lenient.at_end()) << c.text;
    }
}

TEST(JsonReader, ReadsStringsAndNumbers) {
    std::string text;
    // Two strings separated by a space. The first mixes four escape forms, and the second is empty
    // and must clear the earlier result.
    JsonReader strings(R"("\u0041\u00e9\ud83d\ude00\/x" "")");
    ASSERT_TRUE(strings.read_string(text));
    EXPECT_EQ(text, "A\xC3\xA9\xF0\x9F\x98\x80/x");
    strings.skip_white_space();
    ASSERT_TRUE(strings.read_string(text)); // replaces what the string held
    EXPECT_EQ(text, "");

    using Number = JsonReader::Number;
    // A non-negative integer that fits 64 bits unsigned is Unsigned, and a negative one that fits
    // 64 bits signed is Signed. Anything beyond those ranges, anything with a fraction or
    // exponent, and "-0" are Float, so one past either bound switches to Float.
    struct Case {
        const char* text;
        Number::Kind kind;
        double value;
    } cases[] = {
        {"0", Number::Unsigned, 0},
        {"18446744073709551615", Number::Unsigned, 18446744073709551615.0},
        {"-1", Number::Signed, -1},
        {"-9223372036854775808", Number::Signed, -9223372036854775808.0},
        {"-9223372036854775809", Number::Float, -9223372036854775809.0},
        {"18446744073709551616", Number::Float, 18446744073709551616.0},
        {"-0", Number::Float, -0.0},
        {"1.0", Number::Float, 1.0},
        {"25E-1", Number::Float, 2.5},
    };
    for (const Case& c : cases) {
        JsonReader reader(c.text);
        auto number = reader.read_number();
        ASSERT_TRUE(number) << c.text;
        EXPECT_EQ(number->kind, c.kind) << c.text;
        double value = number->kind == Number::Unsigned ? static_cast<double>(number->unsigned_value)
                       : number->kind == Number::Signed ? static_cast<double>(number->signed_value)
                                                        : number->float_value;
        EXPECT_EQ(value, c.value) << c.text;
        EXPECT_TRUE(reader.at_end()) << c.text;
    }
}

TEST(JsonReader, WalksMembersAndElementsInOrder) {
    JsonReader reader(R"( {"a" : [1, 2], "b\u0021":{} , "c":[]} )");
    reader.skip_white_space();
    std::vector<std::string> names;
    std::string name;
    // enter_object and enter_list yield true while a member or element follows and false at the
    // closing brace or bracket. next_member and next_element step past the comma and answer the
    // same question, and an error ends the loop with the fault held in more or element.
    auto more = reader.enter_object();
    while (more && *more) {
        ASSERT_TRUE(reader.read_member_name(name));
        names.push_back(name);
        if (name == "a") {
            std::vector<JsonReader::Number> elements;
            auto element = reader.enter_list();
            while (element && *element) {
                auto number = reader.read_number();
                ASSERT_TRUE(number);
                elements.push_back(*number);
                element = reader.next_element();
            }
            ASSERT_TRUE(element);
            ASSERT_EQ(elements.size(), 2u);
            EXPECT_EQ(elements[1].unsigned_value, 2u);
        } else {
            // The member values sit inside the object, so the walk passes 1 as the depth for the
            // limit to count from.
            ASSERT_TRUE(reader.skip_value(1));
        }
        more = reader.next_member();
    }
    ASSERT_TRUE(more);
    EXPECT_EQ(names, (std::vector<std::string>{"a", "b!", "c"}));
    EXPECT_TRUE(reader.expect_end());
}

} // namespace
} // namespace teskan
