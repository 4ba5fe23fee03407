/*
 * Tests the entry file format on its own. The writer must produce exact bytes, and the chunked
 * writer must join to the same bytes for any buffer size. The reader must accept a fixed set of
 * object and array forms and refuse every other input. A final property test plants faulty
 * elements at each position of a long payload array and requires the reader to agree, on
 * acceptance and on bytes, with nlohmann::json plus a 0..255 unsigned check.
 */
#include "queue/entry_json.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <random>
#include <string>
#include <vector>

namespace teskan::queue {
namespace {

// Builds a QueueEntry from its three members in declaration order.
QueueEntry entry(std::string key, std::string kind, std::vector<std::uint8_t> payload) {
    return {std::move(key), std::move(kind), std::move(payload)};
}

TEST(EntryJsonTest, WritesTheExactFileBytes) {
    struct Case {
        QueueEntry entry;
        std::string bytes;
    };
    const std::vector<Case> cases = {
        {entry("a", "t", {}), R"({"key":"a","kind":"t","payload":[]})"},
        {entry("job-1", "note", {1, 2, 255}), R"({"key":"job-1","kind":"note","payload":[1,2,255]})"},
        {entry("k", "say \"hi\"\n", {0}), R"({"key":"k","kind":"say \"hi\"\n","payload":[0]})"},
        {entry("k", "\b\t\n\f\r", {10, 99, 100}), R"({"key":"k","kind":"\b\t\n\f\r","payload":[10,99,100]})"},
        {entry("k", std::string("\x00\x01\x0b\x1b\x1f", 5), {}),
         R"({"key":"k","kind":"\u0000\u0001\u000b\u001b\u001f","payload":[]})"},
        // Backslash escaped; DEL, slash and everything beyond ASCII written as themselves.
        {entry("k", "\\ \x7f / \xC3\xA9 \xF0\x9F\x98\x80", {}),
         "{\"key\":\"k\",\"kind\":\"\\\\ \x7f / \xC3\xA9 \xF0\x9F\x98\x80\",\"payload\":[]}"},
    };
    for (const auto& c : cases) {
        // Compared byte for byte, so a change in member order, spacing or escape style fails.
        std::string json = queue_entry_to_json(c.entry);
        EXPECT_EQ(json, c.bytes);
    }
    // {"key":"a","kind":"t","payload":[]} is 35 bytes. The second entry adds four key characters,
    // three kind characters and the seven characters of 1,2,255, giving 35 + 14 = 49.
    EXPECT_EQ(queue_entry_to_json(entry("a", "t", {})).size(), 35u);
    EXPECT_EQ(queue_entry_to_json(entry("job-1", "note", {1, 2, 255})).size(), 49u);
}

// Every byte value 0..255 is written as plain decimal with no padding or sign, and the same text
// reads back to an equal entry.
TEST(EntryJsonTest, WritesEveryByteValueAsPlainDecimal) {
    QueueEntry all = entry("k", "t", {});
    std::string expected = R"({"key":"k","kind":"t","payload":[)";
    for (int value = 0; value < 256; ++value) {
        all.payload.push_back(static_cast<std::uint8_t>(value));
        // A comma goes before every element except the first.
        if (value) expected += ',';
        expected += std::to_string(value);
    }
    expected += "]}";
    EXPECT_EQ(queue_entry_to_json(all), expected);
    // Reading the expected text back also checks that the reader accepts each of the 256 decimal
    // forms.
    auto back = queue_entry_from_json(expected);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, all);
}

// An invalid byte in text becomes the three-byte UTF-8 replacement character, and the bytes around
// it are kept.
TEST(EntryJsonTest, MalformedUtf8IsWrittenAsReplacementCharacter) {
    EXPECT_EQ(json_string("a\xFF"
                          "b"),
              "\"a\xEF\xBF\xBD"
              "b\"");
    // The reader refuses overlong UTF-8, so this read succeeds only if the writer replaced the
    // overlong pair before writing.
    auto back = queue_entry_from_json(queue_entry_to_json(entry("k", "\xC0\xAF", {})));
    ASSERT_TRUE(back) << back.error();
}

// Pieces of any size must join up to exactly the bytes written in one go, whatever the split points.
TEST(EntryJsonTest, ChunksJoinToTheWholeFile) {
    QueueEntry big = entry(std::string(150, 'k'), "kind \"quoted\"\x01", {});
    for (int i = 0; i < 5000; ++i)
        big.payload.push_back(static_cast<std::uint8_t>(i * 37 % 256));
    const std::string whole = queue_entry_to_json(big);
    // Capacities 8, 9 and 11 split escapes and numbers at varying offsets. 1<<20 is larger than
    // the whole file, so the file comes out in one chunk.
    for (std::size_t capacity : {std::size_t{8}, std::size_t{9}, std::size_t{11}, std::size_t{64},
                                 std::size_t{4096}, std::size_t{1} << 20}) {
        SCOPED_TRACE(capacity);
        // A new chunker for each capacity, since each one is consumed as it is read.
        QueueEntryJsonChunks chunks(big.key, big.kind, big.payload);
        std::string joined;
        std::vector<char> buffer(capacity);
        // next returns how many bytes it placed, never more than the capacity, and 0 once
        // everything has been handed out.
        while (std::size_t n = chunks.next(buffer.data(), capacity)) {
            ASSERT_LE(n, capacity);
            joined.append(buffer.data(), n);
        }
        EXPECT_EQ(joined, whole);
    }
    // An entry with an empty payload still comes out complete through an 8-byte buffer.
    QueueEntryJsonChunks empty("a", "t", {});
    char buffer[8];
    std::string joined;
    while (std::size_t n = empty.next(buffer, sizeof buffer))
        joined.append(buffer, n);
    EXPECT_EQ(joined, R"({"key":"a","kind":"t","payload":[]})");
}

struct ReadCase {
    const char* name;
    std::string bytes;
};

// The reader takes members in any order and skips unknown members of any JSON type, including
// repeated unknown names. It also accepts the three-element array form, JSON white space around
// tokens, one trailing line feed, and escapes in member names and values.
TEST(EntryJsonTest, ReadsEveryAcceptedForm) {
    const QueueEntry expected = entry("a", "t", {1, 0, 255});
    const std::vector<ReadCase> cases = {
        {"canonical", R"({"key":"a","kind":"t","payload":[1,0,255]})"},
        {"members in another order", R"({"payload":[1,0,255],"kind":"t","key":"a"})"},
        {"unknown members of every type",
         R"({"x":{"a":[1,{"b":null}],"c":"\u00e9","d":{}},"key":"a","y":[],"kind":"t","z":-1.5e+3,)"
         R"("payload":[1,0,255],"w":true,"v":false,"u":0,"t":"]}"})"},
        {"repeated unknown member", R"({"x":1,"x":2,"key":"a","kind":"t","payload":[1,0,255]})"},
        {"array form", R"(["a","t",[1,0,255]])"},
        {"white space everywhere",
         " \t\r\n{ \"key\" : \"a\" ,\n\"kind\"\t:\"t\", \"payload\" : [ 1 ,0\n, 255 ] } \n"},
        {"white space in array form", " [ \"a\" , \"t\" , [1,0,255] ] "},
        {"trailing line feed", "{\"key\":\"a\",\"kind\":\"t\",\"payload\":[1,0,255]}\n"},
        {"escaped member names", R"({"k\u0065y":"a","\u006bind":"t","pay\u006Coad":[1,0,255]})"},
        {"escaped values", R"({"key":"\u0061","kind":"\u0074","payload":[1,0,255]})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto read = queue_entry_from_json(c.bytes);
        ASSERT_TRUE(read) << read.error();
        EXPECT_EQ(*read, expected);
    }
}

TEST(EntryJsonTest, DecodesStringEscapesToText) {
    auto read = queue_entry_from_json(
        R"({"key":"","kind":"\"\\\/\b\f\n\r\t\u00e9\u20AC\ud83d\ude00 raw é","payload":[]})");
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->key, ""); // read back as held: the key rules are for storing
    EXPECT_EQ(read->kind, "\"\\/\b\f\n\r\t\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80 raw \xC3\xA9");
}

// Refused inputs include: empty input; a byte-order mark; anything after the value; payload
// elements that are not plain decimal integers 0..255; missing or repeated known members, even
// when the repeat is spelled with an escape; known members of the wrong type; an array form of the
// wrong length or order; malformed unknown members; invalid surrogates; and invalid UTF-8.
TEST(EntryJsonTest, RefusesEverythingElse) {
    const std::string ok_tail = R"("kind":"t","payload":[1]})";
    const std::vector<ReadCase> cases = {
        {"empty file", ""},
        {"only white space", " \n"},
        {"byte-order mark", "\xEF\xBB\xBF{\"key\":\"a\",\"kind\":\"t\",\"payload\":[]}"},
        {"text after the value", R"({"key":"a","kind":"t","payload":[]}x)"},
        {"second value", R"({"key":"a","kind":"t","payload":[]}{})"},
        {"form feed is not JSON white space", "{\"key\":\"a\",\"kind\":\"t\",\"payload\":[]}\f"},
        {"payload 256", R"({"key":"a","kind":"t","payload":[256]})"},
        {"payload 1000", R"({"key":"a","kind":"t","payload":[1000]})"},
        {"payload -1", R"({"key":"a","kind":"t","payload":[-1]})"},
        {"payload -0", R"({"key":"a","kind":"t","payload":[-0]})"},
        {"payload 1.0", R"({"key":"a","kind":"t","payload":[1.0]})"},
        {"payload 1e0", R"({"key":"a","kind":"t","payload":[1e0]})"},
        {"payload 1E0", R"({"key":"a","kind":"t","payload":[1E0]})"},
        {"payload leading zero", R"({"key":"a","kind":"t","payload":[01]})"},
        {"payload +1", R"({"key":"a","kind":"t","payload":[+1]})"},
        {"payload string element", R"({"key":"a","kind":"t","payload":["1"]})"},
        {"payload null element", R"({"key":"a","kind":"t","payload":[null]})"},
        {"payload trailing comma", R"({"key":"a","kind":"t","payload":[1,]})"},
        {"payload leading comma", R"({"key":"a","kind":"t","payload":[,1]})"},
        {"payload missing comma", R"({"key":"a","kind":"t","payload":[1 2]})"},
        {"payload unterminated", R"({"key":"a","kind":"t","payload":[1,2)"},
        {"payload a string", R"({"key":"a","kind":"t","payload":"AQ=="})"},
        {"payload null", R"({"key":"a","kind":"t","payload":null})"},
        {"missing key", "{" + ok_tail},
        {"missing kind", R"({"key":"a","payload":[]})"},
        {"missing payload", R"({"key":"a","kind":"t"})"},
        {"empty object", "{}"},
        {"repeated key", R"({"key":"a","key":"b",)" + ok_tail},
        {"repeated key spelled with an escape", R"({"key":"a","k\u0065y":"b",)" + ok_tail},
        {"repeated payload", R"({"key":"a","kind":"t","payload":[],"payload":[]})"},
        {"key a number", R"({"key":1,)" + ok_tail},
        {"kind null", R"({"key":"a","kind":null,"payload":[]})"},
        {"trailing comma in object", R"({"key":"a","kind":"t","payload":[],})"},
        {"unquoted member name", R"({key:"a",)" + ok_tail},
        {"single quotes", R"({'key':'a','kind':'t','payload':[]})"},
        {"unterminated object", R"({"key":"a")"},
        {"array form, two elements", R"(["a","t"])"},
        {"array form, four elements", R"(["a","t",[],1])"},
        {"array form, empty", "[]"},
        {"array form, payload first", R"([[1],"a","t"])"},
        {"top-level string", R"("a")"},
        {"top-level null", "null"},
        {"malformed unknown member: trailing comma", R"({"x":[1,],"key":"a",)" + ok_tail},
        {"malformed unknown member: bad literal", R"({"x":tru,"key":"a",)" + ok_tail},
        {"malformed unknown member: leading zero", R"({"x":01,"key":"a",)" + ok_tail},
        {"malformed unknown member: bare fraction", R"({"x":1.,"key":"a",)" + ok_tail},
        {"malformed unknown member: bad escape", R"({"x":"\q","key":"a",)" + ok_tail},
        {"malformed unknown member: unclosed", R"({"x":{"y":[1,2}],"key":"a",)" + ok_tail},
        {"malformed unknown member: missing value", R"({"x":,"key":"a",)" + ok_tail},
        {"lone leading surrogate", R"({"key":"\ud800",)" + ok_tail},
        {"leading surrogate with a non-surrogate", R"({"key":"\ud800\u0041",)" + ok_tail},
        {"lone trailing surrogate", R"({"key":"\udc00",)" + ok_tail},
        {"short unicode escape", R"({"key":"\u00e",)" + ok_tail},
        {"invalid UTF-8 byte", "{\"key\":\"\xFF\"," + ok_tail},
        {"overlong UTF-8", "{\"key\":\"\xC0\xAF\"," + ok_tail},
        {"encoded surrogate", "{\"key\":\"\xED\xA0\x80\"," + ok_tail},
        {"truncated UTF-8", "{\"key\":\"\xC3\"," + ok_tail},
        {"raw line feed in a string", "{\"key\":\"a\nb\"," + ok_tail},
        {"unterminated string", R"({"key":"a)"},
    };
    // Only refusal is checked here. The case name labels any failure.
    for (const auto& c : cases) {
        auto read = queue_entry_from_json(c.bytes);
        EXPECT_FALSE(read) << c.name;
    }
}

// An unknown member nested 100000 arrays deep must be passed over, and the known members after it
// still read.
TEST(EntryJsonTest, DeepNestingInAnUnknownMemberIsSkipped) {
    std::string deep = std::string(100000, '[') + std::string(100000, ']');
    auto read = queue_entry_from_json(R"({"x":)" + deep + R"(,"key":"a","kind":"t","payload":[]})");
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->key, "a");
}

} // namespace
} // namespace teskan::queue

namespace teskan::queue {
namespace {

// A general JSON reader decides what a payload array should give. Long arrays go through the reader's
// fast lane, so each fault is planted at every position, straddling every window boundary.
std::optional<std::vector<std::uint8_t>> expected_payload(const std::string& file) {
    // Parsed without exceptions, so any syntax error gives a discarded value, which this helper
    // reports as a refusal.
    auto json = nlohmann::json::parse(file, nullptr, /*allow_exceptions=*/false);
    if (json.is_discarded()) return std::nullopt;
    std::vector<std::uint8_t> payload;
    // Each element must be a non-negative integer no greater than 255. is_number_unsigned is false
    // for floats, strings, null and negative numbers.
    for (const auto& element : json.at("payload")) {
        if (!element.is_number_unsigned() || element.get<std::uint64_t>() > 255) return std::nullopt;
        payload.push_back(static_cast<std::uint8_t>(element.get<std::uint64_t>()));
    }
    return payload;
}

TEST(EntryJsonTest, PayloadReaderAgreesWithAGeneralJsonReader) {
    // Fixed seed, so the 120 background elements are the same on every run.
    std::mt19937 random(7);
    std::vector<std::string> elements;
    for (int i = 0; i < 120; ++i)
        elements.push_back(std::to_string(random() % 256));
    // The plants cover: valid boundary values; values over 255; leading zeros; signs; fractions;
    // exponents; an empty element; white space on either side; a string; null; and text with
    // trailing letters.
    const std::vector<std::string> plants = {"0",    "9",   "10", "99",  "100", "255", "256", "999",
                                             "1000", "01",  "00", "012", "001", "099", "-1",  "-0",
                                             "1.0",  "1e2", "",   " 7",  "7 ",  "\n7", "7\t", "\"7\"",
                                             "null", "1a",  "+1", "0x1", "2550"};
    for (const std::string& plant : plants) {
        // Each plant goes at every one of the 120 positions, so it falls at every offset relative
        // to any fixed-size block the reader steps through.
        for (std::size_t at = 0; at < elements.size(); ++at) {
            std::string file = R"({"key":"k","kind":"t","payload":[)";
            for (std::size_t i = 0; i < elements.size(); ++i) {
                if (i) file += ',';
                file += i == at ? plant : elements[i];
            }
            file += "]}";
            // nullopt from the helper means the general reader refuses this file.
            auto expected = expected_payload(file);
            auto read = queue_entry_from_json(file);
            // The two readers must first agree on accepting or refusing the file, then on the
            // decoded bytes.
            ASSERT_EQ(read.has_value(), expected.has_value()) << "planted \"" << plant << "\" at " << at;
            if (read) {
                ASSERT_EQ(read->payload, *expected) << "planted \"" << plant << "\" at " << at;
            }
        }
    }
}

} // namespace
} // namespace teskan::queue
