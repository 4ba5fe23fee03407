#include "framework/bridge/bytes_reply.h"

#include <array>
#include <string_view>

namespace teskan::framework {
namespace {

constexpr std::string_view placeholder = "null";

// "0," to "255," for each byte value; writing from the table is several times faster than
// formatting each number.
struct ByteTexts {
    std::array<char, 256 * 4> text{};
    std::array<std::uint8_t, 256> size{};
    constexpr ByteTexts() {
        for (unsigned value = 0; value < 256; ++value) {
            char digits[3];
            std::uint8_t n = 0;
            if (value >= 100) digits[n++] = static_cast<char>('0' + value / 100);
            if (value >= 10) digits[n++] = static_cast<char>('0' + value / 10 % 10);
            digits[n++] = static_cast<char>('0' + value % 10);
            for (std::uint8_t i = 0; i < n; ++i)
                text[value * 4 + i] = digits[i];
            text[value * 4 + n] = ',';
            size[value] = static_cast<std::uint8_t>(n + 1);
        }
    }
};
constexpr ByteTexts byte_texts;

} // namespace

void append_byte_array_json(std::string& out, const std::vector<std::uint8_t>& bytes) {
    std::size_t start = out.size();
    out.resize(start + 2 + 4 * bytes.size());
    char* p = out.data() + start;
    *p++ = '[';
    for (std::uint8_t byte : bytes) {
        // Four bytes are always copied; only the number and its comma count.
        const char* from = &byte_texts.text[byte * 4];
        p[0] = from[0];
        p[1] = from[1];
        p[2] = from[2];
        p[3] = from[3];
        p += byte_texts.size[byte];
    }
    if (!bytes.empty()) --p; // the last comma
    *p++ = ']';
    out.resize(static_cast<std::size_t>(p - out.data()));
}

std::string bytes_reply_json(const BytesReply& reply) {
    std::string out;
    append_bytes_reply_json(out, reply);
    return out;
}

void append_bytes_reply_json(std::string& out, const BytesReply& reply) {
    std::size_t size = out.size() + reply.json.size();
    for (const BytesReply::Part& part : reply.parts)
        size += 2 + 4 * part.bytes.size();
    out.reserve(size);
    std::size_t from = 0;
    for (const BytesReply::Part& part : reply.parts) {
        out.append(reply.json, from, part.at - from);
        append_byte_array_json(out, part.bytes);
        from = part.at + placeholder.size();
    }
    out.append(reply.json, from, std::string::npos);
}

BytesReply inline_small_parts(BytesReply reply, std::size_t min_elements) {
    bool any_small = false;
    for (const BytesReply::Part& part : reply.parts)
        any_small = any_small || part.bytes.size() < min_elements;
    if (!any_small) return reply;

    BytesReply out;
    std::size_t size = reply.json.size();
    for (const BytesReply::Part& part : reply.parts)
        if (part.bytes.size() < min_elements) size += 2 + 4 * part.bytes.size();
    out.json.reserve(size);
    std::size_t from = 0;
    for (BytesReply::Part& part : reply.parts) {
        out.json.append(reply.json, from, part.at - from);
        from = part.at + placeholder.size();
        if (part.bytes.size() < min_elements) {
            append_byte_array_json(out.json, part.bytes);
        } else {
            part.at = out.json.size();
            out.json.append(placeholder);
            out.parts.push_back(std::move(part));
        }
    }
    out.json.append(reply.json, from, std::string::npos);
    return out;
}

} // namespace teskan::framework
