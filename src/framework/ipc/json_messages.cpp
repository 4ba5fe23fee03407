/*
 * Supplies the strict JSON reader that argument decoding uses and turns its outcomes into message
 * text. json_error_text maps a fault offset to a line and column. describe_value consumes one
 * value and names it for type errors. format_float writes a double positionally from its shortest
 * scientific digits.
 */
#include "framework/ipc/json_messages.h"

#include <charconv>
#include <cstdlib>

#include "base/debug_quote.h"

namespace teskan::framework::ipc {

namespace {

std::string_view fault_text(JsonFault fault) {
    // Ties the wording to the limit, so changing max_json_depth fails to compile until the text
    // below is updated.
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
        // Containers are skipped whole, so their contents never appear in the description.
        if (auto r = reader.skip_value(depth); !r) return Err(r.error());
        return std::string(object ? "map" : "sequence");
    }
    case '"': {
        std::string text;
        if (auto r = reader.read_string(text); !r) return Err(r.error());
        return "string " + quote_for_debug(text);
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
    // For example, 1e2 gives "1e+02", 1.5 gives "1.5e+00" and 0.001 gives "1e-03".
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    std::string_view sci(buffer, static_cast<std::size_t>(end - buffer));
    std::string out;
    // The sign is taken off first so the digit and exponent handling sees only the magnitude; -0.0
    // comes out as "-0.0".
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
    // For 0.001, digits is "1" and point is -2, so the result is "0." then two zeros then "1".
    if (point <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-point), '0');
        out += digits;
    } else if (static_cast<std::size_t>(point) >= digits.size()) {
        out += digits;
        out.append(static_cast<std::size_t>(point) - digits.size(), '0');
        out += ".0";
    } else {
        // For 1.5, digits is "15" and point is 1, which splits it as "1", ".", "5".
        out += digits.substr(0, static_cast<std::size_t>(point));
        out += '.';
        out += digits.substr(static_cast<std::size_t>(point));
    }
    return out;
}

} // namespace teskan::framework::ipc
