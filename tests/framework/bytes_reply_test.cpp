/*
 * Checks how a reply that carries raw byte parts becomes JSON and how it is delivered. A
 * BytesReply holds JSON text with a null placeholder for each part. Each part records where its
 * null begins, its path in the value, and its bytes, and writing the reply out puts the bytes as a
 * number array in place of that null. inline_small_parts writes small parts into the text and
 * keeps large ones apart. ReplyHandle settles once, either by a bytes transport or as text.
 * LaneTokens hands out one-use tokens tied to a web view and an origin.
 */
#include "framework/bridge/bytes_reply.h"
#include "framework/bridge/lane_tokens.h"
#include "framework/bridge/reply_handle.h"

#include <gtest/gtest.h>

#include <optional>

namespace teskan::framework {
namespace {

// Byte i is i*37 cut to eight bits, so i=7 gives 259 mod 256 = 3; the values vary enough to show a
// byte in the wrong place.
std::vector<std::uint8_t> counting(std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 37);
    return bytes;
}

// [{"p":null},{"p":null}] with parts of the given sizes.
BytesReply two_parts(std::size_t first, std::size_t second) {
    BytesReply reply;
    reply.json = R"([{"p":null},{"p":null}])";
    // The offsets 6 and 17 are where each "null" starts in the text, counting from 0: the first
    // comes after [{"p": and the second after null},{"p":.
    reply.parts.push_back({6, R"([0,"p"])", counting(first)});
    reply.parts.push_back({17, R"([1,"p"])", counting(second)});
    return reply;
}

std::string numbers(const std::vector<std::uint8_t>& bytes) {
    std::string text = "[";
    for (std::size_t i = 0; i < bytes.size(); ++i)
        text += (i ? "," : "") + std::to_string(bytes[i]);
    return text + "]";
}

TEST(BytesReply, WrittenOutEachPartIsItsArrayInPlace) {
    BytesReply reply = two_parts(0, 300);
    // A part of zero bytes becomes [] and does not stay null.
    EXPECT_EQ(bytes_reply_json(reply), "[{\"p\":[]},{\"p\":" + numbers(counting(300)) + "}]");
    EXPECT_EQ(bytes_reply_json(BytesReply{"null", {{0, "[]", {0, 9, 10, 99, 100, 255}}}}),
              "[0,9,10,99,100,255]");
    // With no parts the text passes through unchanged, even a null inside a string.
    EXPECT_EQ(bytes_reply_json(BytesReply{R"({"a":"null"})", {}}), R"({"a":"null"})");
    // Behind a frame's code: the places stay those of the reply's own text.
    std::string framed = "1";
    append_bytes_reply_json(framed, reply);
    EXPECT_EQ(framed, "1" + bytes_reply_json(reply));
}

TEST(BytesReply, SmallPartsAreWrittenInAndLargeOnesStayApart) {
    // Writing a part in shifts the offsets after it. In the 3 and 70 case the first null becomes
    // [0,37,74], which is five characters longer, so the second part's offset moves from 17 to 22;
    // the loop checks that each part kept apart still points at a null.
    for (auto [first, second] : {std::pair<std::size_t, std::size_t>{3, 5}, {3, 70}, {70, 3}, {70, 80}}) {
        BytesReply whole = two_parts(first, second);
        BytesReply mixed = inline_small_parts(two_parts(first, second), 64);
        // The same value whichever way it travels.
        EXPECT_EQ(bytes_reply_json(mixed), bytes_reply_json(whole)) << first << " " << second;
        // Parts of 64 bytes or more stay apart, so 70 and 80 stay apart while 3 and 5 are written
        // in.
        std::size_t apart = (first >= 64) + (second >= 64);
        ASSERT_EQ(mixed.parts.size(), apart);
        for (const BytesReply::Part& part : mixed.parts) {
            EXPECT_GE(part.bytes.size(), 64u);
            EXPECT_EQ(mixed.json.substr(part.at, 4), "null");
        }
    }
}

TEST(ReplyHandleBytes, GoesToTheBytesTransportOrIsWrittenAsText) {
    std::optional<BytesReply> carried;
    std::vector<std::string> texts;
    // The second callback is the bytes transport. The plain handle below has none, so it writes a
    // bytes reply out as an ok JSON answer.
    ReplyHandle lane([&](JsonReply answer) { texts.push_back(answer.json); },
                     [&](BytesReply reply) { carried = std::move(reply); });
    lane.resolve_bytes(two_parts(2, 2));
    // Only the first answer counts, so this resolve is ignored.
    lane.resolve("1");
    ASSERT_TRUE(carried);
    EXPECT_EQ(carried->parts.size(), 2u);
    EXPECT_TRUE(texts.empty()) << "the first answer wins";

    ReplyHandle plain([&](JsonReply answer) { texts.push_back((answer.ok ? "ok " : "no ") + answer.json); });
    plain.resolve_bytes(two_parts(1, 2));
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0], R"(ok [{"p":[0]},{"p":[0,37]}])");
}

TEST(LaneTokens, ATokenIsTakenOnceAndOnlyByItsWebViewAndOrigin) {
    LaneTokens<int> tokens;
    int view_a = 0, view_b = 0;
    // A token is 32 characters, and each put makes a new one even for the same view and origin.
    std::string token = tokens.put(&view_a, "http://127.0.0.1:8000", 7);
    EXPECT_EQ(token.size(), 32u);
    EXPECT_NE(tokens.put(&view_a, "http://127.0.0.1:8000", 8), token);

    // Foreign: another web view, or a request from another origin; the token stays for its owner.
    auto foreign = tokens.take(token, &view_b, std::nullopt);
    ASSERT_FALSE(foreign);
    EXPECT_EQ(foreign.error(), LaneRefusal::Foreign);
    foreign = tokens.take(token, &view_a, std::string_view("http://localhost:8000"));
    ASSERT_FALSE(foreign);
    EXPECT_EQ(foreign.error(), LaneRefusal::Foreign);
    EXPECT_FALSE(tokens.drop(token, &view_b));

    // The matching view and origin take the token and get back the value stored with it.
    auto taken = tokens.take(token, &view_a, std::string_view("http://127.0.0.1:8000"));
    ASSERT_TRUE(taken);
    EXPECT_EQ(*taken, 7);
    // Reused, or never made.
    for (std::string_view spent :
         {std::string_view(token), std::string_view("0123456789abcdef0123456789abcdef"),
          std::string_view("")}) {
        // A taken token is gone, so taking it again reports Unknown, the same as for a token never
        // made or an empty one.
        auto again = tokens.take(spent, &view_a, std::nullopt);
        ASSERT_FALSE(again);
        EXPECT_EQ(again.error(), LaneRefusal::Unknown);
    }

    // A page that goes takes its tokens with it.
    std::string other = tokens.put(&view_b, "teskan://localhost", 9);
    // drop_owner removes every token of that view, which leaves only the one made for view_b.
    tokens.drop_owner(&view_a);
    EXPECT_EQ(tokens.size(), 1u);
    EXPECT_TRUE(tokens.drop(other, &view_b));
    EXPECT_EQ(tokens.size(), 0u);
}

} // namespace
} // namespace teskan::framework
