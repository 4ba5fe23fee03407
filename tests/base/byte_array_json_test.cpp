#include "base/byte_array_json.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace teskan {
namespace {

using Bytes = std::vector<std::uint8_t>;

std::string numbers(const Bytes& bytes) {
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); ++i)
        text += (i ? "," : "") + std::to_string(bytes[i]);
    return text;
}

Bytes every_value() {
    Bytes bytes(256);
    for (unsigned i = 0; i < 256; ++i)
        bytes[i] = static_cast<std::uint8_t>(i);
    return bytes;
}

TEST(ByteArrayJson, AppendsThePlainDecimalArray) {
    for (const Bytes& bytes : {Bytes{}, Bytes{0}, Bytes{255}, Bytes{0, 9, 10, 99, 100, 255}, every_value()}) {
        std::string out = "x";
        append_byte_array_json(out, bytes);
        EXPECT_EQ(out, "x[" + numbers(bytes) + "]");
        EXPECT_LE(out.size() - 1, max_byte_array_json_size(bytes.size()));
    }
}

// Written in pieces, the numbers join up to the whole, and no piece writes beyond the room it was promised.
TEST(ByteArrayJson, NumbersWrittenInPiecesJoinUpWithinTheirRoom) {
    const Bytes bytes = {255, 0, 100, 7, 99, 10, 200};
    const char guard = '#';
    for (std::size_t split = 0; split <= bytes.size(); ++split) {
        std::string joined;
        for (auto [from, to] : {std::pair{std::size_t{0}, split}, std::pair{split, bytes.size()}}) {
            const std::size_t count = to - from;
            std::string buffer(count * max_byte_number_chars + 8, guard);
            char* end = write_byte_numbers(std::span(bytes).subspan(from, count), from != 0, buffer.data());
            EXPECT_EQ(buffer.substr(count * max_byte_number_chars), std::string(8, guard));
            joined.append(buffer.data(), end);
        }
        EXPECT_EQ(joined, numbers(bytes)) << "split at " << split;
    }
}

// What the fast lane should take from p: each element of one to three digits without a leading zero,
// at most 255 and directly followed by a comma, up to the first that is not.
struct Taken {
    Bytes bytes;
    std::size_t stop = 0;
};

Taken plain_prefix(const std::string& text) {
    Taken taken;
    std::size_t p = 0;
    for (;;) {
        std::size_t q = p;
        while (q < text.size() && q - p < 4 && text[q] >= '0' && text[q] <= '9')
            ++q;
        std::size_t digits = q - p;
        if (digits == 0 || digits > 3 || q == text.size() || text[q] != ',') break;
        if (digits > 1 && text[p] == '0') break;
        int value = std::stoi(text.substr(p, digits));
        if (value > 255) break;
        taken.bytes.push_back(static_cast<std::uint8_t>(value));
        p = q + 1;
    }
    taken.stop = p;
    return taken;
}

// The lane reads sixteen bytes at a time where it can, so each odd element is planted at every position
// of a long run, across every window boundary, and the run is cut short at every length.
TEST(ByteArrayJson, FastLaneTakesExactlyThePlainElementsBeforeTheFirstOther) {
    std::mt19937 random(3);
    std::vector<std::string> elements;
    for (int i = 0; i < 80; ++i)
        elements.push_back(std::to_string(random() % (i % 3 ? 256 : 10)));
    const std::vector<std::string> plants = {"0",     "9",    "10", "255", "256", "999", "1000", "01",
                                             "00",    "012",  "-1", "1.5", "1e2", "",    " 7",   "7 ",
                                             "\"7\"", "null", "]",  "[1]", "1a",  "+1",  "2550"};
    auto check = [](const std::string& text) {
        const Taken expected = plain_prefix(text);
        // The room the lane asks for, then guard bytes it must leave alone.
        const std::size_t room =
            byte_array_elements_bound(text.data(), text.data() + text.size()) + plain_byte_numbers_overrun;
        Bytes out(room + 16, 0xA5);
        std::uint8_t* w = out.data();
        const char* stop = read_plain_byte_numbers(text.data(), text.data() + text.size(), w);
        ASSERT_EQ(static_cast<std::size_t>(stop - text.data()), expected.stop) << text;
        ASSERT_EQ(Bytes(out.data(), w), expected.bytes) << text;
        ASSERT_EQ(Bytes(out.begin() + static_cast<std::ptrdiff_t>(room), out.end()), Bytes(16, 0xA5)) << text;
    };
    for (const std::string& plant : plants) {
        for (std::size_t at = 0; at < elements.size(); ++at) {
            std::string text;
            for (std::size_t i = 0; i < elements.size(); ++i)
                text += (i == at ? plant : elements[i]) + ",";
            check(text + "]");
            check(text.substr(0, text.size() - at)); // the text ends early
        }
    }
}

TEST(ByteArrayJson, ElementsBoundCountsCommasBeforeTheFirstBracket) {
    struct Case {
        std::string text;
        std::size_t bound;
    };
    const std::vector<Case> cases = {
        {"]", 1},
        {"", 1},
        {"7]", 1},
        {"1,2,3],4,5", 3},
        {"1,2,3", 3},
        {"\",,\",[1,2],3]", 5}, // a bound: commas in strings count, nested brackets end it
        {std::string(40, ',') + "]" + std::string(40, ','), 41},
        // Far more than the vector lane's byte-wise counters hold before they are emptied.
        {std::string(100000, ',') + "]", 100001},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(byte_array_elements_bound(c.text.data(), c.text.data() + c.text.size()), c.bound)
            << c.text.substr(0, 40);
    }
}

} // namespace
} // namespace teskan
