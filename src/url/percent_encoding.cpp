/*
 * Encodes and decodes percent escapes for the URL parser: encoding copies each run of bytes
 * outside the set with one append and escapes set bytes through the single-byte overload; decoding
 * turns each %XX into its byte and copies everything else.
 */
#include "url/percent_encoding.h"

namespace teskan::url {
namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace

void append_percent_encoded(std::string& out, std::string_view text, const EncodeSet& set) {
    std::size_t run = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto byte = static_cast<unsigned char>(text[i]);
        if (!set.contains(byte)) continue;
        // Flushes the unescaped run since the last escaped byte before writing the escape.
        out.append(text.substr(run, i - run));
        append_percent_encoded(out, byte, set);
        run = i + 1;
    }
    out.append(text.substr(run));
}

std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        int high = -1, low = -1;
        if (text[i] == '%' && i + 2 < text.size()) {
            high = hex_value(text[i + 1]);
            low = hex_value(text[i + 2]);
        }
        if (high >= 0 && low >= 0) {
            // For "%2f", high 2 and low 15 give byte 47.
            out.push_back(static_cast<char>(high * 16 + low));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

} // namespace teskan::url
