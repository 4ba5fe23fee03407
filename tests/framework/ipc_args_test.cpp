/*
 * Pins the behavior of the IPC argument decoders required_string, optional_string, byte_array,
 * decode_args and member_json, down to the exact error texts. Each reads a named top-level member
 * of an InvokePayload's JSON object, where a repeated name means its last occurrence. Errors read
 * "invalid args `<key>` for command `<command>`: " followed by a reason. Table cases cover every
 * type found, number edge cases and malformed JSON with its line and column. Seeded random cases
 * check large arrays and that bulk reading agrees with reading one element at a time. Later suites
 * check that decode_args agrees with the single forms, and that byte members carried beside the
 * text decode as if written into it.
 */
#include "framework/ipc/args.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <random>

namespace teskan::framework::ipc {
namespace {

// A JSON-kind payload with the given text and no byte members.
InvokePayload json(std::string text) {
    return InvokePayload{InvokePayload::Json, std::move(text)};
}

// Every error for the payload argument of store_item starts with this.
const std::string put_prefix = "invalid args `payload` for command `store_item`: ";

// ok selects whether expected is the decoded value or the whole error text.
struct StringCase {
    const char* name;
    const char* payload;
    const char* expected; // the value, or the full rejection text
    bool ok;

    // Makes googletest print the case name instead of the struct's bytes.
    friend void PrintTo(const StringCase& c, std::ostream* os) { *os << c.name; }
};

class RequiredString : public testing::TestWithParam<StringCase> {};

TEST_P(RequiredString, DecodesOrRejectsWithTheExactText) {
    const StringCase& c = GetParam();
    auto result = required_string(json(c.payload), "store_item", "key");
    if (c.ok) {
        ASSERT_TRUE(result) << result.error();
        EXPECT_EQ(*result, c.expected);
    } else {
        // *result is only streamed when the assertion fails, which is exactly when result holds a
        // value.
        ASSERT_FALSE(result) << *result;
        EXPECT_EQ(result.error(), c.expected);
    }
}

// MISSING names the key twice, once as the argument and once in the reason.
#define KEY_ERROR "invalid args `key` for command `store_item`: "
#define MISSING KEY_ERROR "command store_item missing required key key"

// The lambda turns names into test names, so they must be unique identifiers. Only top-level
// members count, and names match exactly, so "Key" and "key " do not. With repeats only the last
// occurrence decides, so 5 then "last" succeeds while "first" then 5 fails. A payload that is not
// an object reports a missing key rather than a type error.
INSTANTIATE_TEST_SUITE_P(
    Payloads, RequiredString,
    testing::Values(
        StringCase{"plain", R"({"key":"a-1"})", "a-1", true}, StringCase{"empty", R"({"key":""})", "", true},
        StringCase{"blanks_and_nested_members", R"( { "other" : [1, {"key": 5}], "key" : "x y" } )", "x y",
                   true},
        StringCase{"escapes_and_surrogate_pair", R"({"key":"\u00e9\n\"q\"\\\/\ud83d\ude00"})",
                   "\xc3\xa9\n\"q\"\\/\xf0\x9f\x98\x80", true},
        StringCase{"escaped_member_name", R"({"k\u0065y":"escaped key"})", "escaped key", true},
        StringCase{"duplicate_last_wins", R"({"key":"first","key":"last"})", "last", true},
        StringCase{"duplicate_wrong_type_then_string", R"({"key":5,"key":"last"})", "last", true},
        StringCase{"duplicate_string_then_wrong_type", R"({"key":"first","key":5})",
                   KEY_ERROR "invalid type: integer `5`, expected a string", false},
        // Missing: absent member, or a payload that is not an object.
        StringCase{"missing_in_empty_object", "{}", MISSING, false},
        StringCase{"missing_near_names", R"({"Key":"a","key ":"b"})", MISSING, false},
        StringCase{"missing_among_other_members", R"({"kind":"k","payload":[256]})", MISSING, false},
        StringCase{"missing_in_array", "[\"key\"]", MISSING, false},
        StringCase{"missing_in_string_payload", R"("key")", MISSING, false},
        StringCase{"missing_in_null_payload", "null", MISSING, false},
        StringCase{"missing_in_number_payload", "5", MISSING, false},
        // Wrong type, with every form of what was found.
        StringCase{"integer", R"({"key":5})", KEY_ERROR "invalid type: integer `5`, expected a string",
                   false},
        StringCase{"negative_integer", R"({"key":-12})",
                   KEY_ERROR "invalid type: integer `-12`, expected a string", false},
        StringCase{"null", R"({"key":null})", KEY_ERROR "invalid type: null, expected a string", false},
        StringCase{"boolean_true", R"({"key":true})",
                   KEY_ERROR "invalid type: boolean `true`, expected a string", false},
        StringCase{"boolean_false", R"({"key":false})",
                   KEY_ERROR "invalid type: boolean `false`, expected a string", false},
        StringCase{"floating_point", R"({"key":1.5})",
                   KEY_ERROR "invalid type: floating point `1.5`, expected a string", false},
        StringCase{"sequence", R"({"key":[]})", KEY_ERROR "invalid type: sequence, expected a string", false},
        StringCase{"map", R"({"key":{"a":1}})", KEY_ERROR "invalid type: map, expected a string", false}),
    [](const testing::TestParamInfo<StringCase>& test) { return std::string(test.param.name); });

// A bytes-kind payload is refused by every decoder, even when its data is valid JSON holding the
// member.
TEST(RequiredString, BytesPayloadFailsEveryArgument) {
    InvokePayload bytes{InvokePayload::Bytes, "{\"key\":\"a\"}"};
    EXPECT_EQ(
        required_string(bytes, "report_result", "result").error(),
        "invalid args `result` for command `report_result`: command report_result expected a value for key "
        "result but the IPC call used a bytes payload");
    EXPECT_EQ(
        optional_string(bytes, "list_items", "kind").error(),
        "invalid args `kind` for command `list_items`: command list_items expected a value for key kind but "
        "the IPC call used a bytes payload");
    EXPECT_EQ(
        byte_array(bytes, "store_item", "payload").error(),
        put_prefix +
            "command store_item expected a value for key payload but the IPC call used a bytes payload");
}

// None for an absent member, an explicit null or a non-object payload; the last repeat decides, so
// 5 then null is None. An empty string still counts as present, and any other type is an error
// worded as in required_string.
TEST(OptionalString, AbsentNullOrNonObjectMeanNone) {
    for (const char* payload : {"{}", R"({"kind":null})", R"({"other":"x"})", "null", "[]", "5", R"("kind")",
                                R"({"kind":5,"kind":null})"}) {
        auto result = optional_string(json(payload), "list_items", "kind");
        ASSERT_TRUE(result) << payload << ": " << result.error();
        // *result is the std::optional held in the Result.
        EXPECT_FALSE(*result) << payload;
    }
    auto empty = optional_string(json(R"({"kind":""})"), "list_items", "kind");
    ASSERT_TRUE(empty && *empty);
    EXPECT_EQ(**empty, "");
    auto text = optional_string(json(R"({"kind":"photo"})"), "list_items", "kind");
    ASSERT_TRUE(text && *text);
    EXPECT_EQ(**text, "photo");
    for (const auto& [payload, found] :
         std::vector<std::pair<const char*, const char*>>{{R"({"kind":5})", "integer `5`"},
                                                          {R"({"kind":[]})", "sequence"},
                                                          {R"({"kind":false})", "boolean `false`"}}) {
        auto wrong = optional_string(json(payload), "list_items", "kind");
        ASSERT_FALSE(wrong) << payload;
        EXPECT_EQ(wrong.error(), "invalid args `kind` for command `list_items`: invalid type: " +
                                     std::string(found) + ", expected a string");
    }
}

// reason is the text after put_prefix, or empty when the array decodes.
struct BytesCase {
    const char* name;
    const char* payload;
    std::vector<std::uint8_t> bytes;
    const char* reason; // empty when it decodes

    friend void PrintTo(const BytesCase& c, std::ostream* os) { *os << c.name; }
};

class ByteArray : public testing::TestWithParam<BytesCase> {};

TEST_P(ByteArray, DecodesOrRejectsWithTheExactText) {
    const BytesCase& c = GetParam();
    auto result = byte_array(json(c.payload), "store_item", "payload");
    if (std::string_view(c.reason).empty()) {
        ASSERT_TRUE(result) << result.error();
        EXPECT_EQ(*result, c.bytes);
    } else {
        ASSERT_FALSE(result) << c.payload;
        EXPECT_EQ(result.error(), put_prefix + c.reason);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Payloads, ByteArray,
    testing::Values(
        BytesCase{"empty", R"({"payload":[]})", {}, ""},
        BytesCase{"empty_with_blank", R"({"payload":[ ]})", {}, ""},
        BytesCase{"one_two_and_three_digit_values",
                  R"({"payload":[0,1,9,10,99,100,254,255]})",
                  {0, 1, 9, 10, 99, 100, 254, 255},
                  ""},
        BytesCase{"blanks_tabs_and_line_breaks", "{\"payload\" :\t[ 7 ,\n8\r, 0 ] }", {7, 8, 0}, ""},
        BytesCase{"duplicate_last_wins", R"({"payload":[1],"payload":[2,3]})", {2, 3}, ""},
        BytesCase{"integer_256", R"({"payload":[256]})", {}, "invalid value: integer `256`, expected u8"},
        BytesCase{"integer_minus_1", R"({"payload":[-1]})", {}, "invalid value: integer `-1`, expected u8"},
        BytesCase{"integer_1000", R"({"payload":[1000]})", {}, "invalid value: integer `1000`, expected u8"},
        BytesCase{"integer_u64_max",
                  R"({"payload":[18446744073709551615]})",
                  {},
                  "invalid value: integer `18446744073709551615`, expected u8"},
        BytesCase{"integer_i64_min",
                  R"({"payload":[-9223372036854775808]})",
                  {},
                  "invalid value: integer `-9223372036854775808`, expected u8"},
        BytesCase{"float_1_5", R"({"payload":[1.5]})", {}, "invalid type: floating point `1.5`, expected u8"},
        BytesCase{"float_1_0", R"({"payload":[1.0]})", {}, "invalid type: floating point `1.0`, expected u8"},
        BytesCase{
            "exponent_1e2", R"({"payload":[1e2]})", {}, "invalid type: floating point `100.0`, expected u8"},
        BytesCase{"exponent_2E_minus_1",
                  R"({"payload":[2E-1]})",
                  {},
                  "invalid type: floating point `0.2`, expected u8"},
        BytesCase{"exponent_1e_minus_7",
                  R"({"payload":[1e-7]})",
                  {},
                  "invalid type: floating point `0.0000001`, expected u8"},
        BytesCase{"float_0_1", R"({"payload":[0.1]})", {}, "invalid type: floating point `0.1`, expected u8"},
        BytesCase{
            "minus_zero", R"({"payload":[-0]})", {}, "invalid type: floating point `-0.0`, expected u8"},
        BytesCase{"exponent_minus_2_5e1",
                  R"({"payload":[-2.5e1]})",
                  {},
                  "invalid type: floating point `-25.0`, expected u8"},
        BytesCase{"integer_above_u64",
                  R"({"payload":[18446744073709551616]})",
                  {},
                  "invalid type: floating point `18446744073709552000.0`, expected u8"},
        BytesCase{"integer_below_i64",
                  R"({"payload":[-9223372036854775809]})",
                  {},
                  "invalid type: floating point `-9223372036854776000.0`, expected u8"},
        // The first bad element decides.
        BytesCase{"first_bad_element_out_of_range",
                  R"({"payload":[1,256,1.5,"x"]})",
                  {},
                  "invalid value: integer `256`, expected u8"},
        BytesCase{"first_bad_element_a_string",
                  R"({"payload":[1,"x",256]})",
                  {},
                  "invalid type: string \"x\", expected u8"},
        BytesCase{"null_element", R"({"payload":[null]})", {}, "invalid type: null, expected u8"},
        BytesCase{
            "boolean_element", R"({"payload":[true]})", {}, "invalid type: boolean `true`, expected u8"},
        BytesCase{"sequence_element", R"({"payload":[[1]]})", {}, "invalid type: sequence, expected u8"},
        BytesCase{"map_element", R"({"payload":[{}]})", {}, "invalid type: map, expected u8"},
        BytesCase{"string_element_with_escapes",
                  R"({"payload":["a\"b\\c\n\t\r\u0000\u0001\u001f\u007f\u0085\u00e9 z"]})",
                  {},
                  "invalid type: string \"a\\\"b\\\\c\\n\\t\\r\\0\\u{1}\\u{1f}\\u{7f}\\u{85}\xc3\xa9 z\", "
                  "expected u8"},
        // The whole value has the wrong type.
        BytesCase{"string_value",
                  R"({"payload":"AAEC"})",
                  {},
                  "invalid type: string \"AAEC\", expected a sequence"},
        BytesCase{"map_value", R"({"payload":{"0":1}})", {}, "invalid type: map, expected a sequence"},
        BytesCase{"null_value", R"({"payload":null})", {}, "invalid type: null, expected a sequence"},
        BytesCase{"integer_value", R"({"payload":5})", {}, "invalid type: integer `5`, expected a sequence"},
        BytesCase{"missing", "{}", {}, "command store_item missing required key payload"},
        BytesCase{"not_an_object", "[1,2]", {}, "command store_item missing required key payload"}),
    [](const testing::TestParamInfo<BytesCase>& test) { return std::string(test.param.name); });

// Malformed JSON never yields a value, whichever member is asked for and however far the scan got.
TEST(MalformedJson, IsADecodingErrorThatSaysWhereItWent) {
    // Each reason ends at the 1-based line and column where parsing stopped: "   " runs out after
    // three blanks, at column 4. In the last case the object is level 1 and the 128th bracket, at
    // column 26 + 128 = 154, opens level 129.
    struct Case {
        std::string payload;
        const char* reason;
    };
    std::vector<Case> cases = {
        {"", "unexpected end of JSON while parsing a value at line 1 column 1"},
        {"   ", "unexpected end of JSON while parsing a value at line 1 column 4"},
        {"{", "unexpected end of JSON while parsing an object at line 1 column 2"},
        {R"({"payload":[1,2)", "unexpected end of JSON while parsing a list at line 1 column 16"},
        {R"({"payload":[1,2,]})", "trailing comma at line 1 column 17"},
        {R"({"payload":[1,2],})", "trailing comma at line 1 column 18"},
        {R"({"payload":[1 2]})", "expected `,` or `]` at line 1 column 15"},
        {R"({"payload":[01]})", "invalid number: leading zero at line 1 column 14"},
        {R"({"payload":[-]})", "invalid number at line 1 column 14"},
        {R"({"payload":[1.]})", "invalid number at line 1 column 15"},
        {R"({"payload":[1e+]})", "invalid number at line 1 column 16"},
        {R"({"payload":[+1]})", "expected value at line 1 column 13"},
        {R"({"payload":[1e400]})", "number out of range at line 1 column 13"},
        {R"({"payload":[tru]})", "expected value at line 1 column 13"},
        {R"({"payload":[NaN]})", "expected value at line 1 column 13"},
        {R"({"payload":[1]} x)", "trailing characters at line 1 column 17"},
        {R"({"payload":[1]}{})", "trailing characters at line 1 column 16"},
        {"{'payload':[1]}", "key must be a string at line 1 column 2"},
        {R"({payload:[1]})", "key must be a string at line 1 column 2"},
        {R"({"payload" [1]})", "expected `:` at line 1 column 12"},
        {R"({"payload":[1] "x":2})", "expected `,` or `}` at line 1 column 16"},
        {"{\n\"x\":\"a\x01\"}",
         "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 7"},
        {R"({"x":"\ud800"})", "lone leading surrogate in hex escape at line 1 column 7"},
        {R"({"x":"\udc00"})", "lone trailing surrogate in hex escape at line 1 column 7"},
        {R"({"x":"\ud800\u0041"})", "lone leading surrogate in hex escape at line 1 column 7"},
        {R"({"x":"\q"})", "invalid escape at line 1 column 7"},
        {R"({"x":"\u12g4"})", "invalid escape at line 1 column 11"},
        {"{\"x\":\"\xff\"}", "invalid UTF-8 in string at line 1 column 7"},
        {"{\"x\":\"\xed\xa0\x80\"}", "invalid UTF-8 in string at line 1 column 7"},
        {"{\"x\":\"\xc0\xaf\"}", "invalid UTF-8 in string at line 1 column 7"},
        {std::string("{\"payload\":[1]}\0", 16), "trailing characters at line 1 column 16"},
        {"{\"payload\":[1,2,3]" + std::string(3, ' ') + ",\"x\":" + std::string(200, '[') +
             std::string(200, ']') + "}",
         "nesting deeper than 128 levels at line 1 column 154"},
    };
    // Both decoders must refuse identically even when the fault lies after the member, as in
    // "{"payload":[1]} x", so the whole text is checked and not only the part up to the member.
    for (const Case& c : cases) {
        auto bytes = byte_array(json(c.payload), "store_item", "payload");
        ASSERT_FALSE(bytes) << c.payload;
        EXPECT_EQ(bytes.error(), put_prefix + c.reason) << c.payload;
        auto text = optional_string(json(c.payload), "store_item", "payload");
        ASSERT_FALSE(text) << c.payload;
        EXPECT_EQ(text.error(), bytes.error());
    }
}

TEST(MalformedJson, UnclosedStringsAndLiteralsAtEveryCut) {
    // Every proper prefix of a valid payload is malformed: none may decode, loop or crash.
    const std::string whole =
        R"({"key":"a\u00e9\"b","kind":null,"payload":[0,12,255,-0.5e1,true,{"a":[false]}]})";
    // n stays below whole.size(), so every cut, from the empty string up, is a proper prefix.
    for (std::size_t n = 0; n < whole.size(); ++n) {
        std::string cut = whole.substr(0, n);
        EXPECT_FALSE(required_string(json(cut), "c", "key")) << cut;
        EXPECT_FALSE(byte_array(json(cut), "c", "payload")) << cut;
    }
    // The uncut text decodes, so the cuts fail only because they are cut.
    EXPECT_TRUE(required_string(json(whole), "c", "key"));
}

TEST(ByteArray, LargeArrayRoundTripsEveryValueAndSpacing) {
    // A fixed seed keeps the megabyte of values and the choice of separators the same on every
    // run.
    std::mt19937 random(7);
    std::vector<std::uint8_t> bytes(1 << 20);
    for (auto& b : bytes)
        b = static_cast<std::uint8_t>(random());
    std::string text = R"({"key":"k","kind":"blob","payload":[)";
    const char* separators[] = {",", ", ", " ,", ",\n  "};
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // One of the four separators before every element but the first.
        if (i) text += separators[random() % 4];
        text += std::to_string(bytes[i]);
    }
    text += R"(],"after":"found"})";
    auto decoded = byte_array(json(text), "store_item", "payload");
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_TRUE(*decoded == bytes);
    // The same array skipped on the way to a later member.
    auto after = required_string(json(text), "store_item", "after");
    ASSERT_TRUE(after) << after.error();
    EXPECT_EQ(*after, "found");
}

// A long array is read in bulk up to the first element that is not written plainly. Whatever stands
// there, at any place in the array, must decode or be refused exactly as when read one element at a time.
TEST(ByteArray, AnElementPlantedAnywhereInALongArrayDecidesAsAlone) {
    // A fixed seed; each of the 120 positions gets each plant in turn.
    std::mt19937 random(11);
    std::vector<std::uint8_t> values(120);
    for (auto& value : values)
        value = static_cast<std::uint8_t>(random());
    struct Plant {
        std::string text;
        std::optional<std::uint8_t> byte; // when the array decodes
        std::string reason;               // else the reason; a malformed text's ends in its column
        std::size_t column_after = 0;     // malformed: the fault's column less the element's offset
    };
    const std::vector<Plant> plants = {
        {"0", 0, ""},
        {"255", 255, ""},
        {" 7", 7, ""},
        {"7 ", 7, ""},
        {"\n7\t", 7, ""},
        {"256", {}, "invalid value: integer `256`, expected u8"},
        {"999", {}, "invalid value: integer `999`, expected u8"},
        {"1000", {}, "invalid value: integer `1000`, expected u8"},
        {"2550", {}, "invalid value: integer `2550`, expected u8"},
        {"-1", {}, "invalid value: integer `-1`, expected u8"},
        {"1.5", {}, "invalid type: floating point `1.5`, expected u8"},
        {"1e2", {}, "invalid type: floating point `100.0`, expected u8"},
        {"\"7\"", {}, "invalid type: string \"7\", expected u8"},
        {"null", {}, "invalid type: null, expected u8"},
        {"[7]", {}, "invalid type: sequence, expected u8"},
        {"01", {}, "invalid number: leading zero", 2},
        {"00", {}, "invalid number: leading zero", 2},
        {"", {}, "expected value", 1},
        {"+1", {}, "expected value", 1},
        {"1.", {}, "invalid number", 3},
    };
    const std::string head = R"({"key":"k","payload":[)";
    for (const Plant& plant : plants) {
        for (std::size_t at = 0; at < values.size(); ++at) {
            if (plant.text.empty() && at + 1 == values.size()) continue; // a trailing comma instead
            std::string text = head;
            std::size_t offset = 0;
            for (std::size_t i = 0; i < values.size(); ++i) {
                if (i) text += ',';
                // offset is the 0-based index where the element starts, so offset plus
                // column_after is the fault's 1-based column: "01" placed at index 30 fails at
                // column 32.
                if (i == at) offset = text.size();
                text += i == at ? plant.text : std::to_string(values[i]);
            }
            text += "]}";
            SCOPED_TRACE("\"" + plant.text + "\" at " + std::to_string(at));
            auto decoded = byte_array(json(text), "store_item", "payload");
            if (plant.byte) {
                std::vector<std::uint8_t> expected = values;
                expected[at] = *plant.byte;
                ASSERT_TRUE(decoded) << decoded.error();
                ASSERT_EQ(*decoded, expected);
            } else {
                std::string reason = plant.reason;
                // Only malformed texts carry a position; type and value errors do not.
                if (plant.column_after)
                    reason += " at line 1 column " + std::to_string(offset + plant.column_after);
                ASSERT_FALSE(decoded);
                ASSERT_EQ(decoded.error(), put_prefix + reason);
            }
        }
    }
}

} // namespace
} // namespace teskan::framework::ipc

namespace teskan::framework::ipc {
namespace {

// One pass for several arguments must answer exactly as the single forms, taken in the same order.
TEST(DecodeArgs, AgreesWithTheSingleFormsInOrder) {
    // Repeated keys, several wrong members at once, a trailing comma, a non-object and truncated
    // text; each is tried as JSON kind and as bytes kind.
    const char* payloads[] = {
        R"({"key":"a","kind":"t","payload":[1,2,255]})",
        R"({"payload":[1],"kind":"t","key":"a","key":"b"})",
        R"({"payload":"x"})",
        R"({"key":5,"kind":7,"payload":[256]})",
        R"({"key":"a","kind":"t","payload":[1.5]})",
        R"({"key":"a","kind":"t","payload":[-1]})",
        R"({"key":"a","kind":"t"})",
        R"({"key":"a","kind":"t","payload":[],"extra":{"deep":[1,{"x":null}]}})",
        R"({"key":"a","kind":"t","payload":[1,]})",
        R"([1,2])",
        "null",
        "{",
    };
    for (const char* text : payloads) {
        for (auto kind : {InvokePayload::Json, InvokePayload::Bytes}) {
            InvokePayload payload{kind, text};
            auto all = decode_args(
                payload, "store_item",
                {{"key", ArgKind::String}, {"kind", ArgKind::String}, {"payload", ArgKind::Bytes}});
            std::optional<std::string> expected_error;
            auto key = required_string(payload, "store_item", "key");
            // Each single form runs only if those before it succeeded, and expected_error takes
            // the first failure, so decode_args must stop at the first failing argument in spec
            // order.
            auto type = key ? required_string(payload, "store_item", "kind") : Result<std::string>(err("-"));
            auto bytes = key && type ? byte_array(payload, "store_item", "payload")
                                     : Result<std::vector<std::uint8_t>>(err("-"));
            if (!key)
                expected_error = key.error();
            else if (!type)
                expected_error = type.error();
            else if (!bytes)
                expected_error = bytes.error();

            if (expected_error) {
                ASSERT_FALSE(all) << text;
                EXPECT_EQ(all.error(), *expected_error) << text;
            } else {
                ASSERT_TRUE(all) << text << ": " << all.error();
                // decode_args returns a vector of variants in the order of the specs.
                EXPECT_EQ(std::get<std::string>((*all)[0]), *key);
                EXPECT_EQ(std::get<std::string>((*all)[1]), *type);
                EXPECT_EQ(std::get<std::vector<std::uint8_t>>((*all)[2]), *bytes);
            }
        }
    }
}

// The same None rules as optional_string, reached through decode_args.
TEST(DecodeArgs, OptionalStringIsNoneWhenAbsentNullOrNotAnObject) {
    for (const char* text : {"{}", R"({"kind":null})", "[]", "7"}) {
        auto args =
            decode_args({InvokePayload::Json, text}, "list_items", {{"kind", ArgKind::OptionalString}});
        ASSERT_TRUE(args) << text;
        EXPECT_EQ(std::get<std::optional<std::string>>((*args)[0]), std::nullopt) << text;
    }
    auto five = decode_args({InvokePayload::Json, R"({"kind":5})"}, "list_items",
                            {{"kind", ArgKind::OptionalString}});
    ASSERT_FALSE(five);
    EXPECT_EQ(five.error(),
              "invalid args `kind` for command `list_items`: invalid type: integer `5`, expected a string");
}

} // namespace
} // namespace teskan::framework::ipc

namespace teskan::framework::ipc {
namespace {

// The raw text of the last top-level member of that name, spacing kept ("[1, 2]"). None when the
// member is absent or the payload is not an object, and an error when the whole text is malformed,
// as with the trailing comma.
TEST(MemberJson, TheLastMembersTextOrNone) {
    struct Case {
        const char* payload;
        std::optional<std::string_view> member;
    } cases[] = {
        {R"({"a":1,"data":[1, 2],"b":{}})", "[1, 2]"},
        {R"({"data":"x","data":{"k":[true]}})", R"({"k":[true]})"},
        {R"({"other":1})", std::nullopt},
        {R"([{"data":1}])", std::nullopt},
    };
    for (const auto& c : cases) {
        auto found = member_json(c.payload, "data");
        ASSERT_TRUE(found) << c.payload;
        EXPECT_EQ(*found, c.member) << c.payload;
    }
    EXPECT_FALSE(member_json(R"({"data":1,})", "data"));
}

} // namespace
} // namespace teskan::framework::ipc

namespace teskan::framework::ipc {
namespace {

// The same arguments with the byte members written into the text as the object's last members: what
// the page would have sent as JSON.
std::string as_text(const InvokePayload& payload) {
    std::string text = payload.data;
    // Members go just before the last closing brace: {"key":"k"} with payload {0,255} becomes
    // {"key":"k","payload":[0,255]}.
    std::size_t close = text.rfind('}');
    std::string members;
    for (const auto& [name, bytes] : payload.byte_members) {
        members += ",\"" + name + "\":[";
        for (std::size_t i = 0; i < bytes.size(); ++i)
            members += (i ? "," : "") + std::to_string(bytes[i]);
        members += "]";
    }
    // For "{}" the first character that is neither blank nor brace is the closing brace itself, so
    // the leading comma is dropped: {} with payload {1} becomes {"payload":[1]}.
    bool empty_object = text.find_first_not_of(" {", 0) == close;
    text.insert(close, empty_object && !members.empty() ? members.substr(1) : members);
    return text;
}

// Reduces a Result to "ok" or its error, so two outcomes compare in one assertion.
template <class T> std::string outcome(const Result<T>& result) {
    return result ? std::string("ok") : result.error();
}

TEST(ByteMembers, DecodeExactlyAsTheArrayInTheText) {
    using Members = std::vector<std::pair<std::string, std::vector<std::uint8_t>>>;
    // 70000 values of i*7 taken modulo 256 by the cast.
    std::vector<std::uint8_t> large(70000);
    for (std::size_t i = 0; i < large.size(); ++i)
        large[i] = static_cast<std::uint8_t>(i * 7);
    struct Case {
        std::string rest;
        Members members;
    };
    // Byte members come after the text's members, so they win as the last repeat: text [256] with
    // byte member {7} decodes to {7}.
    const std::vector<Case> cases = {
        {R"({"key":"k","kind":"note"})", {{"payload", {0, 255}}}},
        {R"({"key":"k","kind":"note"})", {{"payload", {}}}},
        {R"({"key":"k","kind":"note"})", {{"payload", large}}},
        {R"({})", {{"payload", {1}}}},                               // key missing decides
        {R"({"key":5,"kind":"note"})", {{"payload", {1}}}},          // key's type decides
        {R"({"kind":"note","payload":[256]})", {{"payload", {7}}}},  // the later member counts
        {R"({"kind":"note"})", {{"key", {1, 2}}, {"payload", {3}}}}, // a string wanted, a sequence found
        {R"({"key":"k"})", {{"kind", {1}}, {"payload", {3}}}},
    };
    for (const Case& c : cases) {
        // lane carries the bytes beside the text; text holds the same arguments written into the
        // JSON by as_text.
        InvokePayload lane{InvokePayload::Json, c.rest, c.members};
        InvokePayload text{InvokePayload::Json, as_text(lane)};
        SCOPED_TRACE(text.data);
        std::initializer_list<ArgSpec> put = {
            {"key", ArgKind::String}, {"kind", ArgKind::String}, {"payload", ArgKind::Bytes}};
        auto by_lane = decode_args(lane, "store_item", put);
        auto by_text = decode_args(text, "store_item", put);
        // The two must agree on success or on the same error text.
        ASSERT_EQ(outcome(by_lane), outcome(by_text));
        if (by_text) {
            EXPECT_EQ(*by_lane, *by_text);
        }
        EXPECT_EQ(outcome(byte_array(lane, "store_item", "payload")),
                  outcome(byte_array(text, "store_item", "payload")));
        if (auto bytes = byte_array(lane, "store_item", "payload")) {
            EXPECT_EQ(*bytes, *byte_array(text, "store_item", "payload"));
        }
        EXPECT_EQ(outcome(required_string(lane, "store_item", "key")),
                  outcome(required_string(text, "store_item", "key")));
        EXPECT_EQ(outcome(optional_string(lane, "list_items", "kind")),
                  outcome(optional_string(text, "list_items", "kind")));
    }
    // The error texts themselves, for the two a byte member can cause.
    InvokePayload wrong{InvokePayload::Json, R"({"kind":"note"})", {{"key", {1}}, {"payload", {3}}}};
    // A byte member where a string is wanted is reported as a sequence, just as an array in the
    // text would be.
    EXPECT_EQ(required_string(wrong, "store_item", "key").error(),
              "invalid args `key` for command `store_item`: invalid type: sequence, expected a string");
    // With key absent, decode_args reports key first, even though the payload member is present.
    InvokePayload missing_key{InvokePayload::Json, "{}", {{"payload", {1}}}};
    EXPECT_EQ(decode_args(missing_key, "store_item",
                          {{"key", ArgKind::String}, {"kind", ArgKind::String}, {"payload", ArgKind::Bytes}})
                  .error(),
              "invalid args `key` for command `store_item`: command store_item missing required key key");
}

} // namespace
} // namespace teskan::framework::ipc
