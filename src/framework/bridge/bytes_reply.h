#pragma once
// A reply value whose large byte arrays travel apart from its JSON text, so that a 40 MiB payload
// is never written as 160 MB of numbers on its way to the page. No GTK here.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace teskan::framework {

struct BytesReply {
    struct Part {
        // Where the array stands in `json`: the offset of the four characters "null" that hold its place.
        std::size_t at = 0;
        // How the page finds that place in the parsed value: a JSON array of member names and indices
        // ("[]" for the value itself, "[3,\"payload\"]" for member payload of element 3).
        std::string path;
        std::vector<std::uint8_t> bytes;
    };
    std::string json;
    std::vector<Part> parts; // by ascending `at`
};

// The whole value as JSON text, each part written in its place as an array of numbers. The append_
// form writes it behind what `out` holds already.
std::string bytes_reply_json(const BytesReply& reply);
void append_bytes_reply_json(std::string& out, const BytesReply& reply);

// The same value with every part shorter than `min_elements` written into the text; the larger
// parts stay apart.
BytesReply inline_small_parts(BytesReply reply, std::size_t min_elements);

} // namespace teskan::framework
