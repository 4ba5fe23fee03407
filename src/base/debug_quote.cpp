#include "base/debug_quote.h"

#include <cstdint>

#include "base/utf8.h"

namespace teskan {
namespace {

void append_unicode_escape(std::string& out, unsigned code_point) {
    static constexpr char digits[] = "0123456789abcdef";
    char hex[8];
    int n = 0;
    do {
        hex[n++] = digits[code_point & 0xF];
        code_point >>= 4;
    } while (code_point != 0);
    out += "\\u{";
    while (n > 0)
        out += hex[--n];
    out += '}';
}

} // namespace

std::string quote_for_debug(std::string_view text) {
    const std::string valid = decode_utf8_lossy(text);
    std::string out;
    out.reserve(valid.size() + 2);
    out += '"';
    // Bytes are enough: every character escaped here is ASCII or starts with 0xC2, and in valid
    // UTF-8 an ASCII byte never sits inside a longer sequence.
    for (std::size_t i = 0; i < valid.size(); ++i) {
        const auto byte = static_cast<std::uint8_t>(valid[i]);
        switch (byte) {
        case '"':
            out += "\\\"";
            continue;
        case '\\':
            out += "\\\\";
            continue;
        case '\n':
            out += "\\n";
            continue;
        case '\r':
            out += "\\r";
            continue;
        case '\t':
            out += "\\t";
            continue;
        case '\0':
            out += "\\0";
            continue;
        default:
            break;
        }
        if (byte < 0x20 || byte == 0x7F) {
            append_unicode_escape(out, byte);
            continue;
        }
        // U+0080..U+009F are the only two-byte sequences that start 0xC2 0x80..0x9F.
        if (byte == 0xC2 && i + 1 < valid.size()) {
            const auto next = static_cast<std::uint8_t>(valid[i + 1]);
            if (next >= 0x80 && next <= 0x9F) {
                append_unicode_escape(out, next);
                ++i;
                continue;
            }
        }
        out += static_cast<char>(byte);
    }
    out += '"';
    return out;
}

} // namespace teskan
