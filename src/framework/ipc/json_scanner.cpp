/*
 * Checks and reads JSON text byte by byte without building a tree. skip_value looks at the first
 * byte of a value and hands it to the container, string, literal or number routine; each of these
 * advances the shared position m_pos and reports faults with line and column. Strings go through
 * scan_string, which checks UTF-8 and escapes and decodes only when given an output buffer.
 * Numbers take a fast integer path when they are only skipped, and go through read_number when
 * their value or range matters. describe_value reuses the same routines to name a value for a type
 * error, rendering it with format_float and quote_string.
 */
#include "framework/ipc/json_scanner.h"

#include "base/utf8.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace teskan::framework::ipc {

namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Length of the valid UTF-8 sequence at `p` (first byte >= 0x80), or 0.
std::size_t utf8_sequence(std::string_view text, std::size_t p) {
    // Bytes past the end read as 0, which is no continuation byte, so a sequence cut off by the
    // end of the text gives 0 instead of reading out of range.
    auto at = [&](std::size_t i) { return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u; };
    unsigned b0 = at(p), b1 = at(p + 1);
    auto cont = [](unsigned b) { return (b & 0xC0) == 0x80; };
    if (b0 >= 0xC2 && b0 <= 0xDF) return cont(b1) ? 2 : 0;
    // For E2 82 AC the lead is neither E0 nor ED, so any continuation byte may follow, and the
    // result is 3.
    if (b0 >= 0xE0 && b0 <= 0xEF) {
        bool first = b0 == 0xE0   ? (b1 >= 0xA0 && b1 <= 0xBF)
                     : b0 == 0xED ? (b1 >= 0x80 && b1 <= 0x9F)
                                  : cont(b1);
        return first && cont(at(p + 2)) ? 3 : 0;
    }
    if (b0 >= 0xF0 && b0 <= 0xF4) {
        bool first = b0 == 0xF0   ? (b1 >= 0x90 && b1 <= 0xBF)
                     : b0 == 0xF4 ? (b1 >= 0x80 && b1 <= 0x8F)
                                  : cont(b1);
        return first && cont(at(p + 2)) && cont(at(p + 3)) ? 4 : 0;
    }
    // Lone continuation bytes 0x80..0xBF and the leads 0xC0, 0xC1 and 0xF5..0xFF end here.
    return 0;
}

} // namespace

std::string JsonScanner::error_at(std::string_view what, std::size_t at) const {
    std::size_t line = 1, column = 1;
    for (std::size_t i = 0; i < at && i < m_text.size(); ++i) {
        if (m_text[i] == '\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
    }
    return std::string(what) + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

// Used after the top-level value, so that text such as "1 2" is refused.
Result<void> JsonScanner::expect_end() {
    skip_white_space();
    if (!at_end()) return Err(error("trailing characters"));
    return {};
}

// Compares the whole literal at once. On a mismatch the error points at the end of the text if the
// input ran out while still matching, and otherwise at the start of the would-be literal. Example:
// "nul" at the end gives "unexpected end of JSON" just after the "l", while "nulx" gives "expected
// value" at the "n".
Result<void> JsonScanner::expect_literal(std::string_view literal) {
    if (m_text.substr(m_pos, literal.size()) != literal) {
        // Point at the first byte that differs.
        std::size_t i = 0;
        while (m_pos + i < m_text.size() && i < literal.size() && m_text[m_pos + i] == literal[i])
            ++i;
        if (m_pos + i >= m_text.size()) return Err(error_at("unexpected end of JSON", m_pos + i));
        return Err(error_at("expected value", m_pos));
    }
    m_pos += literal.size();
    return {};
}

// Only the first byte picks the kind of value; the chosen routine checks the rest, so "txt" fails
// in expect_literal, not here. Containers raise the depth by one, so a top-level call with depth 0
// makes the outermost container depth 1.
Result<void> JsonScanner::skip_value(int depth) {
    switch (peek()) {
    case '{':
    case '[':
        return skip_container(depth + 1);
    case '"':
        return skip_string();
    case 't':
        return expect_literal("true");
    case 'f':
        return expect_literal("false");
    case 'n':
        return expect_literal("null");
    default:
        if (peek() == '-' || is_digit(peek())) return skip_number();
        // peek() gives '\0' at the end, so the end of the text is told apart from a stray byte
        // only here.
        if (at_end()) return Err(error("unexpected end of JSON while parsing a value"));
        return Err(error("expected value"));
    }
}

// Entered at '{' or '['. Since the outermost container is depth 1, 128 levels pass and the 129th
// is refused before any of its bytes are read.
Result<void> JsonScanner::skip_container(int depth) {
    if (depth > max_depth) return Err(error("nesting deeper than 128 levels"));
    const bool object = peek() == '{';
    const char close = object ? '}' : ']';
    advance();
    skip_white_space();
    // An empty container closes at once. After a member, a closing byte right after a comma is a
    // trailing comma, so "[1,]" fails while "[]" passes.
    if (peek() == close) {
        advance();
        return {};
    }
    for (;;) {
        skip_white_space();
        if (object) {
            if (peek() != '"') {
                if (at_end()) return Err(error("unexpected end of JSON while parsing an object"));
                return Err(error("key must be a string"));
            }
            if (auto r = skip_string(); !r) return r;
            skip_white_space();
            if (peek() != ':')
                return Err(
                    error(at_end() ? "unexpected end of JSON while parsing an object" : "expected `:`"));
            advance();
            skip_white_space();
        }
        // Only arrays get the bulk integer pass; an object's values follow a key and a colon.
        if (!object) skip_plain_integers();
        // Members pass on the container's own depth, which skip_value raises again for a nested
        // container.
        if (auto r = skip_value(depth); !r) return r;
        skip_white_space();
        if (peek() == ',') {
            advance();
            skip_white_space();
            if (peek() == close) return Err(error("trailing comma"));
            continue;
        }
        if (peek() == close) {
            advance();
            return {};
        }
        if (at_end())
            return Err(error(object ? "unexpected end of JSON while parsing an object"
                                    : "unexpected end of JSON while parsing a list"));
        return Err(error(object ? "expected `,` or `}`" : "expected `,` or `]`"));
    }
}

// Leaves m_pos at the start of the first integer it does not pass over, so skip_value still reads
// that one and checks what ends it. Example: at "12,255,0]" it passes "12," and "255," and stops
// at "0", since a run must start with 1..9; a leading '0' or '-' is left to skip_value.
void JsonScanner::skip_plain_integers() {
    // Large arrays are mostly numbers like "12,255,0": pass over each one that is followed by a
    // comma and another digit. The last one, and anything unusual, is left to skip_value.
    const char* const begin = m_text.data();
    const char* const end = begin + m_text.size();
    const char* p = begin + m_pos;
    const char* last = p;
    while (p != end && *p >= '1' && *p <= '9') {
        const char* q = p + 1;
        // Digit scanning stops at 21 digits, so an integer of more than 20 digits is left to
        // skip_value.
        while (q != end && is_digit(*q) && q - p <= 20)
            ++q;
        // A comma followed directly by a digit is required. White space after the comma, the final
        // element, or anything else ends the pass without consuming that integer; the end - q
        // check keeps q[1] inside the text.
        if (q - p > 20 || end - q < 2 || *q != ',' || !is_digit(q[1])) break;
        p = q + 1;
        last = p;
    }
    m_pos = static_cast<std::size_t>(last - begin);
}

// Entered at '-' or a digit, as skip_value guarantees. The fast path takes an integer of 1 to 300
// digits that starts with 1..9. Such a value is below 10^300, inside double range, so skipping it
// unread cannot miss an out-of-range error. Zero, fractions, exponents and longer integers go
// through read_number, which also refuses input such as "-" or "01".
Result<void> JsonScanner::skip_number() {
    // Plain integers, by far the most common, need no value; anything else is read in full, which
    // also finds numbers out of range.
    std::size_t p = m_pos + (m_text[m_pos] == '-' ? 1 : 0);
    std::size_t first = p;
    if (p < m_text.size() && m_text[p] >= '1' && m_text[p] <= '9') {
        while (p < m_text.size() && is_digit(m_text[p]))
            ++p;
        char after = p < m_text.size() ? m_text[p] : '\0';
        if (after != '.' && after != 'e' && after != 'E' && p - first <= 300) {
            m_pos = p;
            return {};
        }
    }
    auto number = read_number();
    if (!number) return Err(std::move(number).error());
    return {};
}

Result<void> JsonScanner::skip_string() {
    advance();
    return scan_string(nullptr);
}

// Like skip_string, this steps over the opening quote without checking it, so the scanner must be
// at '"'.
Result<std::string> JsonScanner::read_string(LoneSurrogate lone) {
    advance();
    std::string out;
    if (auto r = scan_string(&out, lone); !r) return Err(std::move(r).error());
    return out;
}

// Reads exactly four hex digits, in either case, as one UTF-16 code unit. Example: "00e9" gives
// ((0*16+0)*16+14)*16+9 = 233 = 0xE9.
Result<char32_t> JsonScanner::read_hex4() {
    char32_t value = 0;
    for (int i = 0; i < 4; ++i) {
        // Checked before each digit: at the end, peek() would give '\0' and report "invalid
        // escape" instead of the end-of-text error.
        if (at_end()) return Err(error("unexpected end of JSON while parsing a string"));
        char c = peek();
        int digit = is_digit(c)              ? c - '0'
                    : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                    : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                             : -1;
        if (digit < 0) return Err(error("invalid escape"));
        value = value * 16 + static_cast<char32_t>(digit);
        advance();
    }
    return value;
}

// Loops over chunks: a run of plain ASCII, then one special byte. The closing quote ends the loop;
// a raw control byte fails; a byte from 0x80 must begin a valid UTF-8 sequence, which is copied as
// it is; a backslash begins an escape. With `out` null nothing is appended, which is how
// skip_string checks a string without keeping it.
Result<void> JsonScanner::scan_string(std::string* out, LoneSurrogate lone) {
    for (;;) {
        // Copy a run of plain ASCII at once.
        std::size_t start = m_pos;
        while (m_pos < m_text.size()) {
            auto c = static_cast<unsigned char>(m_text[m_pos]);
            if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
            ++m_pos;
        }
        if (out) out->append(m_text.substr(start, m_pos - start));
        if (at_end()) return Err(error("unexpected end of JSON while parsing a string"));
        auto c = static_cast<unsigned char>(m_text[m_pos]);
        if (c == '"') {
            advance();
            return {};
        }
        // JSON forbids raw bytes below 0x20 inside strings; they must be escaped.
        if (c < 0x20) return Err(error("control character (\\u0000-\\u001F) found while parsing a string"));
        if (c >= 0x80) {
            std::size_t length = utf8_sequence(m_text, m_pos);
            if (length == 0) return Err(error("invalid UTF-8 in string"));
            if (out) out->append(m_text.substr(m_pos, length));
            m_pos += length;
            continue;
        }
        // A backslash escape.
        std::size_t escape_at = m_pos;
        advance();
        if (at_end()) return Err(error("unexpected end of JSON while parsing a string"));
        char e = peek();
        advance();
        char plain = 0;
        switch (e) {
        case '"':
            plain = '"';
            break;
        case '\\':
            plain = '\\';
            break;
        case '/':
            plain = '/';
            break;
        case 'b':
            plain = '\b';
            break;
        case 'f':
            plain = '\f';
            break;
        case 'n':
            plain = '\n';
            break;
        case 'r':
            plain = '\r';
            break;
        case 't':
            plain = '\t';
            break;
        case 'u': {
            auto unit = read_hex4();
            if (!unit) return Err(std::move(unit).error());
            char32_t code = *unit;
            // With Replaced, a trailing half that has no leading half before it becomes U+FFFD
            // instead of failing.
            if (code >= 0xDC00 && code <= 0xDFFF) {
                if (lone == LoneSurrogate::Refused)
                    return Err(error_at("lone trailing surrogate in hex escape", escape_at));
                code = 0xFFFD;
            } else if (code >= 0xD800 && code <= 0xDBFF) {
                const std::size_t after_leading = m_pos;
                bool paired = false;
                if (m_text.substr(m_pos, 2) == "\\u") {
                    m_pos += 2;
                    auto low = read_hex4();
                    // A second escape with bad hex digits fails under either policy.
                    if (!low) return Err(std::move(low).error());
                    if (*low >= 0xDC00 && *low <= 0xDFFF) {
                        code = 0x10000 + ((code - 0xD800) << 10) + (*low - 0xDC00);
                        paired = true;
                    }
                }
                if (!paired) {
                    if (lone == LoneSurrogate::Refused)
                        return Err(error_at("lone leading surrogate in hex escape", escape_at));
                    // The escape that followed is read again on its own: it may begin a pair.
                    m_pos = after_leading;
                    code = 0xFFFD;
                }
            }
            if (out) append_utf8(*out, code);
            continue;
        }
        default:
            return Err(error_at("invalid escape", escape_at));
        }
        if (out) out->push_back(plain);
    }
}

// Follows the JSON number grammar: an optional '-', then '0' or a digit run starting 1..9, an
// optional fraction with at least one digit, and an optional exponent with an optional sign and at
// least one digit. Integers with no fraction or exponent that fit come back as Unsigned or, when
// negative, Signed; everything else is converted by strtod as Float.
Result<JsonScanner::Number> JsonScanner::read_number() {
    const std::size_t start = m_pos;
    bool negative = false;
    if (peek() == '-') {
        negative = true;
        advance();
    }
    if (!is_digit(peek()))
        return Err(error(at_end() ? "unexpected end of JSON while parsing a number" : "invalid number"));
    // Accumulate the integer part while it fits; digits are all checked either way.
    std::uint64_t magnitude = 0;
    bool overflow = false;
    if (peek() == '0') {
        advance();
        // JSON allows no leading zeros, so "01" fails here, while "0.5" and "0e1" go on.
        if (is_digit(peek())) return Err(error("invalid number: leading zero"));
    } else {
        while (is_digit(peek())) {
            auto digit = static_cast<std::uint64_t>(peek() - '0');
            // Tests magnitude * 10 + digit <= UINT64_MAX without overflowing. Once it would
            // overflow, the remaining digits are still consumed and the number becomes a Float.
            // Example: 18446744073709551616, which is 2^64, sets overflow on its last digit.
            if (magnitude > (UINT64_MAX - digit) / 10)
                overflow = true;
            else
                magnitude = magnitude * 10 + digit;
            advance();
        }
    }
    bool is_float = false;
    if (peek() == '.') {
        is_float = true;
        advance();
        if (!is_digit(peek()))
            return Err(error(at_end() ? "unexpected end of JSON while parsing a number" : "invalid number"));
        while (is_digit(peek()))
            advance();
    }
    if (peek() == 'e' || peek() == 'E') {
        is_float = true;
        advance();
        if (peek() == '+' || peek() == '-') advance();
        if (!is_digit(peek()))
            return Err(error(at_end() ? "unexpected end of JSON while parsing a number" : "invalid number"));
        while (is_digit(peek()))
            advance();
    }

    Number number;
    if (!is_float && !overflow) {
        if (!negative) {
            number.kind = Number::Unsigned;
            number.unsigned_value = magnitude;
            return number;
        }
        // "-0" and values below INT64_MIN are floating point, as a 64-bit integer cannot hold them.
        if (magnitude != 0 && magnitude <= static_cast<std::uint64_t>(INT64_MAX) + 1) {
            number.kind = Number::Signed;
            // The magnitude of INT64_MIN, 2^63, does not fit in int64_t and cannot be negated
            // after the cast, so that one value is set directly. Example: "-9223372036854775808"
            // gives INT64_MIN, while "-9223372036854775809" falls through to Float.
            number.signed_value = magnitude == static_cast<std::uint64_t>(INT64_MAX) + 1
                                      ? INT64_MIN
                                      : -static_cast<std::int64_t>(magnitude);
            return number;
        }
    }
    // strtod reads the JSON number grammar exactly and rounds correctly; it needs a terminated copy.
    std::string digits(m_text.substr(start, m_pos - start));
    double value = std::strtod(digits.c_str(), nullptr);
    // A value beyond double range, such as 1e400, makes strtod return infinity and is refused at
    // the number's start; an underflowing value such as 1e-400 is not refused.
    if (std::isinf(value)) return Err(error_at("number out of range", start));
    number.kind = Number::Float;
    number.float_value = value;
    return number;
}

// Containers are checked in full with skip_value but named only as "map" or "sequence". Strings,
// booleans, null and numbers are read and shown with their value, as in "integer `-3`".
Result<std::string> JsonScanner::describe_value(int depth) {
    switch (peek()) {
    case '{':
    case '[': {
        bool object = peek() == '{';
        if (auto r = skip_value(depth); !r) return Err(std::move(r).error());
        return std::string(object ? "map" : "sequence");
    }
    case '"': {
        auto text = read_string();
        if (!text) return Err(std::move(text).error());
        return "string " + quote_string(*text);
    }
    case 't':
    case 'f': {
        bool value = peek() == 't';
        if (auto r = expect_literal(value ? "true" : "false"); !r) return Err(std::move(r).error());
        return std::string(value ? "boolean `true`" : "boolean `false`");
    }
    case 'n':
        if (auto r = expect_literal("null"); !r) return Err(std::move(r).error());
        return std::string("null");
    default:
        if (peek() == '-' || is_digit(peek())) {
            auto number = read_number();
            if (!number) return Err(std::move(number).error());
            switch (number->kind) {
            case Number::Unsigned:
                return "integer `" + std::to_string(number->unsigned_value) + "`";
            case Number::Signed:
                return "integer `" + std::to_string(number->signed_value) + "`";
            case Number::Float:
                return "floating point `" + format_float(number->float_value) + "`";
            }
        }
        // Any other first byte reaches skip_value only to get its error, such as "expected value"
        // or the end-of-text one.
        if (auto r = skip_value(depth); !r) return Err(std::move(r).error());
        return std::string(); // not reached: skip_value fails on anything else
    }
}

// Examples: 1.5 is "1.5e+00" from to_chars, giving digits "15" and point 1, so "1.5". 100 is
// "1e+02", whose point 3 reaches past the single digit, so "100.0". 0.001 is "1e-03" with point
// -2, so "0.00" followed by "1".
std::string format_float(double value) {
    // Shortest round-trip digits in scientific form, then written out positionally.
    char buffer[64];
    // Without a precision argument, to_chars writes the shortest digits that read back as the same
    // double.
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
    // atoi reads the exponent together with its sign, as in "+02" or "-03".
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
            // A single byte in 0x80..0x9F belongs to some other UTF-8 sequence, not to a C1
            // control, so that range needs length == 2 and is otherwise copied as it is; 0x7F is
            // escaped on its own.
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
