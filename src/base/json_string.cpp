/*
 * Writes text as a quoted JSON string. append_json_string checks the UTF-8 first, then escapes
 * either the text itself or its lossy decoding. append_escaped copies runs of ordinary bytes whole
 * and breaks only at a byte that needs an escape.
 */
#include "base/json_string.h"

#include "base/utf8.h"

namespace teskan {
namespace {

void append_escaped(std::string& out, std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    std::size_t run = 0; // start of the pending run of characters written as themselves
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        // Every byte from 0x20 up, 0x7F and all UTF-8 bytes included, is copied as itself unless
        // it is '"' or '\\'.
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(text.substr(run, i - run));
        run = i + 1;
        out.push_back('\\');
        switch (c) {
        case '"':
            out.push_back('"');
            break;
        case '\\':
            out.push_back('\\');
            break;
        case '\b':
            out.push_back('b');
            break;
        case '\t':
            out.push_back('t');
            break;
        case '\n':
            out.push_back('n');
            break;
        case '\f':
            out.push_back('f');
            break;
        case '\r':
            out.push_back('r');
            break;
        default:
            out.append("u00");
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 0xF]);
        }
    }
    // The run after the last escaped byte, which may be the whole text.
    out.append(text.substr(run));
}

} // namespace

void append_json_string(std::string& out, std::string_view text) {
    out.push_back('"');
    if (is_valid_utf8(text)) {
        append_escaped(out, text);
    } else {
        append_escaped(out, decode_utf8_lossy(text));
    }
    out.push_back('"');
}

std::string json_string(std::string_view text) {
    std::string out;
    // Room for the two quotes; any escapes grow the string past it.
    out.reserve(text.size() + 2);
    append_json_string(out, text);
    return out;
}

} // namespace teskan
