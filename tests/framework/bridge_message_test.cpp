/*
 * Checks the text format of a bridge message and the helpers that read it. A message is a key,
 * then a kind letter joined to the command name as one JSON string, then a headers object, an
 * extra lane field for kind J only, and then the payload, with a NUL between each. parse_message
 * returns a Result that is false for any malformed text, and message_key reads only the key. The
 * lane field has its own parser, page_origin reduces a page URL to an origin, and
 * invoke_key_matches compares two keys.
 */
#include "framework/bridge/lane_field.h"
#include "framework/bridge/message.h"
#include "framework/bridge/page_origin.h"

#include <gtest/gtest.h>

namespace teskan::framework {
namespace {

using namespace std::string_literals;

TEST(BridgeMessage, FieldsAfterTheKey) {
    // Each case is a whole message text and what parse_message must read from it; an empty text
    // between the second and third NUL gives empty headers.
    struct Case {
        std::string text;
        std::string command;
        ipc::InvokePayload::Kind kind;
        std::string payload;
        Headers headers;
    };
    // The s suffix keeps the embedded NULs, because a plain literal would end at the first one. A
    // b text with nothing after the third NUL gives an empty byte payload.
    const std::vector<Case> cases = {
        {"KEY\0j\"ping\"\0\0{}"s, "ping", ipc::InvokePayload::Json, "{}", {}},
        {"KEY\0j\"plugin:fs|write_file\"\0\0{\"a\":[1]}"s,
         "plugin:fs|write_file",
         ipc::InvokePayload::Json,
         "{\"a\":[1]}",
         {}},
        {"KEY\0b\"put\"\0\0AAH+/wo="s, "put", ipc::InvokePayload::Bytes, "\x00\x01\xfe\xff\x0a"s, {}},
        {"KEY\0b\"put\"\0\0"s, "put", ipc::InvokePayload::Bytes, "", {}},
        {"KEY\0j\"c\"\0{\"X-One\":\"1\",\"x-two\":\"\xc3\xa9\"}\0null"s,
         "c",
         ipc::InvokePayload::Json,
         "null",
         {{"X-One", "1"}, {"x-two", "\xc3\xa9"}}},
        // Everything after the third separator is the payload, separators included.
        {"KEY\0j\"c\"\0\0a\0b"s, "c", ipc::InvokePayload::Json, "a\0b"s, {}},
        {"KEY\0j\"\"\0\0{}"s, "", ipc::InvokePayload::Json, "{}", {}},
    };
    // message_key is checked on every case: whatever follows, the key is the text before the first
    // NUL.
    for (const Case& c : cases) {
        EXPECT_EQ(message_key(c.text), "KEY");
        Result<BridgeMessage> message = parse_message(c.text);
        ASSERT_TRUE(message) << message.error();
        EXPECT_EQ(message->command, c.command);
        EXPECT_EQ(message->payload.kind, c.kind);
        EXPECT_EQ(message->payload.data, c.payload);
        EXPECT_EQ(message->headers, c.headers);
    }
}

// Refused: texts that end before the third NUL, the unknown kind letter x, a headers field that is
// not JSON or not an object of string values, and a name that is not exactly one JSON string
// (unquoted, unterminated, followed by other characters, a bad escape, a raw tab, or invalid
// UTF-8).
TEST(BridgeMessage, MalformedTextsAreRefused) {
    for (const std::string& text :
         {"KEY"s, "KEY\0"s, "KEY\0x\"c\"\0\0{}"s, "KEY\0j\"c\""s, "KEY\0j\"c\"\0{}"s, "KEY\0j\"c\"\0[1]\0{}"s,
          "KEY\0j\"c\"\0{\"a\":1}\0{}"s, "KEY\0j\"c\"\0{bad\0{}"s,
          // The name is one JSON string and nothing else.
          "KEY\0jc\0\0{}"s, "KEY\0j\0\0{}"s, "KEY\0j\"c\0\0{}"s, "KEY\0j\"c\" \0\0{}"s, "KEY\0j\"c\"d\0\0{}"s,
          "KEY\0j\"c\\x\"\0\0{}"s, "KEY\0j\"\\ud800\\uzzzz\"\0\0{}"s, "KEY\0j\"a\tb\"\0\0{}"s,
          "KEY\0j\"\xff\"\0\0{}"s}) {
        EXPECT_FALSE(parse_message(text)) << testing::PrintToString(text);
    }
}

TEST(BridgeMessage, CommandNameIsReadWholeWithLoneSurrogatesAsReplacementCharacters) {
    const std::pair<std::string, std::string> cases[] = {
        {R"("a\u0000b")", "a\0b"s},
        {R"("say \"hi\" \\ \/")", R"(say "hi" \ /)"},
        {"\"\xc3\xa9\xf0\x9f\x98\x80\"", "\xc3\xa9\xf0\x9f\x98\x80"},
        {R"("\ud83d\ude00")", "\xf0\x9f\x98\x80"},
        {R"("queue_stats\ud800")", "queue_stats\xef\xbf\xbd"},
        {R"("\udc00x")", "\xef\xbf\xbdx"},
        {R"("\ud800\u0041")", "\xef\xbf\xbd"
                              "A"},
        {R"("\ud800\ud800\udc00\udfff")", "\xef\xbf\xbd\xf0\x90\x80\x80\xef\xbf\xbd"},
    };
    for (const auto& [field, name] : cases) {
        // The name field goes between the kind letter j and two NULs, so the headers are empty and
        // the payload is {}.
        Result<BridgeMessage> message = parse_message("KEY\0j"s + field + "\0\0{}"s);
        ASSERT_TRUE(message) << field << ": " << message.error();
        EXPECT_EQ(message->command, name) << field;
    }
}

// With kind J the lane field sits between the headers and the payload, so the payload is what
// follows the fourth NUL.
TEST(BridgeMessage, ALaneMessageCarriesItsFieldBeforeTheArguments) {
    Result<BridgeMessage> message =
        parse_message("KEY\0J\"queue_put\"\0\0{\"bytes\":[[\"payload\",3]]}\0{\"key\":\"a\\u0000\"}"s);
    ASSERT_TRUE(message) << message.error();
    EXPECT_EQ(message->command, "queue_put");
    EXPECT_EQ(message->payload.kind, ipc::InvokePayload::Json);
    EXPECT_EQ(message->payload.data, R"({"key":"a\u0000"})");
    EXPECT_EQ(message->lane, R"({"bytes":[["payload",3]]})");
    // A j text gives no lane, and a J text with only three fields is refused.
    EXPECT_FALSE(parse_message("KEY\0j\"c\"\0\0{}"s)->lane);
    EXPECT_FALSE(parse_message("KEY\0J\"c\"\0\0{}"s)) << "a lane message without its field";

    // The lane field is a JSON object whose members are optional: bytes, a list of [name, size]
    // pairs, and the strings abandon and reply; a member that is missing reads as empty.
    Result<LaneField> field = parse_lane_field(R"({"bytes":[["payload",3],["b",0]],"abandon":"t1"})");
    ASSERT_TRUE(field) << field.error();
    EXPECT_EQ(field->bytes, (std::vector<std::pair<std::string, std::size_t>>{{"payload", 3}, {"b", 0}}));
    EXPECT_EQ(field->abandon, "t1");
    EXPECT_FALSE(field->reply);
    EXPECT_EQ(parse_lane_field(R"({"reply":"t2"})")->reply, "t2");
    // Refused: empty text, a non-object, a size that is negative, fractional, missing or too
    // large, a name given twice, a reply that is not a string, and any unknown member.
    for (const char* bad : {"", "[]", R"({"bytes":[["a",-1]]})", R"({"bytes":[["a",1.5]]})",
                            R"({"bytes":[["a"]]})", R"({"bytes":[["a",1],["a",2]]})",
                            R"({"bytes":[["a",4294967297]]})", R"({"reply":5})", R"({"other":1})"}) {
        EXPECT_FALSE(parse_lane_field(bad)) << bad;
    }
}

// Default ports (80 for http, 443 for https) are dropped and other ports kept. An IPv6 host keeps
// its brackets. A URL with no host, such as about:blank, or an empty URL gives "".
TEST(PageOrigin, AsTheEngineWritesTheOriginHeader) {
    EXPECT_EQ(page_origin("teskan://localhost/index.html"), "teskan://localhost");
    EXPECT_EQ(page_origin("http://127.0.0.1:8080/app/?q#f"), "http://127.0.0.1:8080");
    EXPECT_EQ(page_origin("http://example.test:80/"), "http://example.test");
    EXPECT_EQ(page_origin("https://example.test:443/x"), "https://example.test");
    EXPECT_EQ(page_origin("https://example.test:8443/x"), "https://example.test:8443");
    EXPECT_EQ(page_origin("http://[::1]:9000/"), "http://[::1]:9000");
    EXPECT_EQ(page_origin("about:blank"), "");
    EXPECT_EQ(page_origin(""), "");
}

// A match needs equal length and equal bytes; an empty expected key matches nothing, not even an
// empty given key.
TEST(InvokeKey, OnlyTheWholeKeyMatches) {
    struct Case {
        std::string expected;
        std::string given;
        bool matches;
    };
    for (const Case& c : {Case{"0123abcd", "0123abcd", true}, Case{"0123abcd", "0123abce", false},
                          Case{"0123abcd", "0123abc", false}, Case{"0123abcd", "0123abcd0", false},
                          Case{"0123abcd", "", false}, Case{"", "", false}}) {
        EXPECT_EQ(invoke_key_matches(c.expected, c.given), c.matches) << c.expected << " / " << c.given;
    }
    // A text with no NUL is its own key.
    EXPECT_EQ(message_key("no separator"), "no separator");
}

} // namespace
} // namespace teskan::framework
