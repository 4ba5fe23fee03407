/*
 * Appends JSON string literals: append_json_string writes the quotes and escapes the text,
 * repairing malformed UTF-8 first, and json_string does the same into a new string.
 */
#include "app_lock/json_text.h"

#include "base/utf8.h"

namespace teskan::app_lock {
namespace {

void append_escaped(std::string& out, std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    for (char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 0xF];
            } else {
                out += c;
            }
        }
    }
}

} // namespace

void append_json_string(std::string& out, std::string_view text) {
    out += '"';
    // Valid text is escaped straight from the view; only malformed text pays for a decoded copy.
    if (is_valid_utf8(text))
        append_escaped(out, text);
    else
        append_escaped(out, decode_utf8_lossy(text));
    out += '"';
}

std::string json_string(std::string_view text) {
    std::string out;
    append_json_string(out, text);
    return out;
}

} // namespace teskan::app_lock
