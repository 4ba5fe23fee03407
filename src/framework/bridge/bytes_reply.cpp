/*
 * Writes a BytesReply out in two ways. Both functions walk the parts in ascending `at` order and
 * copy the JSON text between placeholders. bytes_reply_json replaces each four-character "null"
 * with that part's bytes as a number array. inline_small_parts does so only for parts below the
 * threshold and keeps the others apart with offsets into the new text.
 */
#include "framework/bridge/bytes_reply.h"

#include "base/byte_array_json.h"

#include <string_view>

namespace teskan::framework {
namespace {

constexpr std::string_view placeholder = "null";

} // namespace

std::string bytes_reply_json(const BytesReply& reply) {
    std::string out;
    append_bytes_reply_json(out, reply);
    return out;
}

void append_bytes_reply_json(std::string& out, const BytesReply& reply) {
    // Reserves the upper bound first so large arrays are appended without repeated growth; the
    // placeholders' own characters are counted too, which is a small overshoot.
    std::size_t size = out.size() + reply.json.size();
    for (const BytesReply::Part& part : reply.parts)
        size += max_byte_array_json_size(part.bytes.size());
    out.reserve(size);
    std::size_t from = 0;
    for (const BytesReply::Part& part : reply.parts) {
        out.append(reply.json, from, part.at - from);
        append_byte_array_json(out, part.bytes);
        // Steps over the placeholder. For json `{"a":null}` with a part at 5, it copies `{"a":`,
        // then the array, then `}`.
        from = part.at + placeholder.size();
    }
    out.append(reply.json, from, std::string::npos);
}

BytesReply inline_small_parts(BytesReply reply, std::size_t min_elements) {
    bool any_small = false;
    for (const BytesReply::Part& part : reply.parts)
        any_small = any_small || part.bytes.size() < min_elements;
    // With nothing to inline, the reply comes back unchanged.
    if (!any_small) return reply;

    BytesReply out;
    std::size_t size = reply.json.size();
    for (const BytesReply::Part& part : reply.parts)
        if (part.bytes.size() < min_elements) size += max_byte_array_json_size(part.bytes.size());
    out.json.reserve(size);
    std::size_t from = 0;
    for (BytesReply::Part& part : reply.parts) {
        out.json.append(reply.json, from, part.at - from);
        from = part.at + placeholder.size();
        if (part.bytes.size() < min_elements) {
            append_byte_array_json(out.json, part.bytes);
        } else {
            // Inlining changes the length of the text before a kept part, so the part gets its
            // offset in the new text. A 3-byte part written as "[1,2,3]" in place of "null" moves
            // every later placeholder 3 characters on.
            part.at = out.json.size();
            out.json.append(placeholder);
            out.parts.push_back(std::move(part));
        }
    }
    out.json.append(reply.json, from, std::string::npos);
    return out;
}

} // namespace teskan::framework
