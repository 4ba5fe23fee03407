#include "framework/ipc/json_messages.h"

#include <charconv>
#include <cstdlib>

namespace teskan::framework::ipc {

namespace {

std::string_view fault_text(JsonFault fault) {
    static_assert(max_json_depth == 128, "the words name the limit");
    if (fault == JsonFault::TooDeep) return "nesting deeper than 128 levels";
    return json_fault_text(fault);
}

} // namespace

JsonReader payload_reader(std::string_view text) {
    return JsonReader(text, {.max_depth = max_json_depth, .finite_numbers = true});
}

std::string json_error_text(std::string_view text, const JsonError& error) {
    std::size_t line = 1, column = 1;
    for (std::size_t i = 0; i < error.at && i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
    }
    return std::string(fault_text(error.fault)) + " at line " + std::to_string(line) + " column " +
           std::to_string(column);
}

JsonResult<std::string> describe_value(JsonReader& reader, std::size_t depth) {
    switch (reader.peek()) {
    case '{':
    case '[': {
        bool object = reader.peek() == '{';
        if (auto r = reader.skip_value(depth); !r) return Err(r.error());
        return std::string(object ? "map" : "sequence");
    }
    case '"': {
        std::string text;
        if (auto r = reader.read_string(text); !r) return Err(r.error());
        return "string " + quote_string(text);
    }
    case 't':
    case 'f': {
        bool value = reader.peek() == 't';
        if (auto r = reader.skip_value(depth); !r) return Err(r.error());
        return std::string(value ? "boolean `true`" : "boolean `false`");
    }
    case 'n':
        if (auto r = reader.skip_value(depth); !r) return Err(r.error());
        return std::string("null");
    default:
        if (reader.peek() == '-' || (reader.peek() >= '0' && reader.peek() <= '9')) {
            auto number = reader.read_number();
            if (!number) return Err(number.error());
            switch (number->kind) {
            case JsonReader::Number::Unsigned:
                return "integer `" + std::to_string(number->unsigned_value) + "`";
            case JsonReader::Number::Signed:
                return "integer `" + std::to_string(number->signed_value) + "`";
            case JsonReader::Number::Float:
                return "floating point `" + format_float(number->float_value) + "`";
            }
        }
        if (auto r = reader.skip_value(depth); !r) return Err(r.error());
        return std::string(); // not reached: skip_value fails on anything else
    }
}

std::string format_float(double value) {
    // Shortest round-trip digits in scientific form, then written out positionally.
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    std::string_view sci(buffer, static_cast<std::size_t>(end - buffer));
    std::string out;
    if (sci.front() == '-') {
        out.push_back('-');
        sci.remove_prefix(1);
    }
    auto e = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, e))
        if (c != '.') digits.push_back(c);
    int exponent = std::atoi(std::string(sci.substr(e + 1)).c_str());
    // The value is 0.d1d2d3... * 10^(exponent + 1).
    int point = exponent + 1;
    if (point <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-point), '0');
        out += digits;
    } else if (static_cast<std::size_t>(point) >= digits.size()) {
        out += digits;
        out.append(static_cast<std::size_t>(point) - digits.size(), '0');
        out += ".0";
    } else {
        out += digits.substr(0, static_cast<std::size_t>(point));
        out += '.';
        out += digits.substr(static_cast<std::size_t>(point));
    }
    return out;
}

std::string quote_string(std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string out = "\"";
    std::size_t i = 0;
    while (i < text.size()) {
        auto c = static_cast<unsigned char>(text[i]);
        char32_t code = c;
        std::size_t length = 1;
        if (c == 0xC2 && i + 1 < text.size()) { // C1 controls are U+0080..U+009F
            auto next = static_cast<unsigned char>(text[i + 1]);
            if (next >= 0x80 && next <= 0x9F) {
                code = next;
                length = 2;
            }
        }
        switch (code) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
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
        case '\0':
            out += "\\0";
            break;
        default:
            if (code < 0x20 || (code >= 0x7F && code <= 0x9F && (code == 0x7F || length == 2))) {
                out += "\\u{";
                if (code >= 0x10) out.push_back(hex[code >> 4]);
                out.push_back(hex[code & 0xF]);
                out += "}";
            } else {
                out.append(text.substr(i, length));
            }
        }
        i += length;
    }
    out += "\"";
    return out;
}

} // namespace teskan::framework::ipc
