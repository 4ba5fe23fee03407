#include "base/json_reader.h"

#include "base/utf8.h"

#include <cmath>
#include <cstdlib>

namespace teskan {

namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

} // namespace

// The return after the switch covers a value outside the named enumerators.
std::string_view json_fault_text(JsonFault fault) {
    switch (fault) {
    case JsonFault::EndInValue:
        return "unexpected end of JSON while parsing a value";
    case JsonFault::EndInObject:
        return "unexpected end of JSON while parsing an object";
    case JsonFault::EndInList:
        return "unexpected end of JSON while parsing a list";
    case JsonFault::EndInString:
        return "unexpected end of JSON while parsing a string";
    case JsonFault::EndInNumber:
        return "unexpected end of JSON while parsing a number";
    case JsonFault::EndInLiteral:
        return "unexpected end of JSON";
    case JsonFault::ExpectedValue:
        return "expected value";
    case JsonFault::KeyMustBeString:
        return "key must be a string";
    case JsonFault::ExpectedColon:
        return "expected `:`";
    case JsonFault::ExpectedCommaOrBrace:
        return "expected `,` or `}`";
    case JsonFault::ExpectedCommaOrBracket:
        return "expected `,` or `]`";
    case JsonFault::TrailingComma:
        return "trailing comma";
    case JsonFault::TrailingCharacters:
        return "trailing characters";
    case JsonFault::TooDeep:
        return "nesting too deep";
    case JsonFault::ControlCharacter:
        return "control character (\\u0000-\\u001F) found while parsing a string";
    case JsonFault::InvalidUtf8:
        return "invalid UTF-8 in string";
    case JsonFault::InvalidEscape:
        return "invalid escape";
    case JsonFault::LoneLeadingSurrogate:
        return "lone leading surrogate in hex escape";
    case JsonFault::LoneTrailingSurrogate:
        return "lone trailing surrogate in hex escape";
    case JsonFault::InvalidNumber:
        return "invalid number";
    case JsonFault::LeadingZero:
        return "invalid number: leading zero";
    case JsonFault::NumberOutOfRange:
        return "number out of range";
    }
    return "invalid JSON";
}

JsonResult<void> JsonReader::expect_end() {
    skip_white_space();
    if (!at_end()) return fault(JsonFault::TrailingCharacters);
    return {};
}

// ---- containers ----

bool JsonReader::enter(char close) {
    // Consumes the opening bracket and the white space after it. A close that follows at once is
    // consumed too and gives false, so "[]" ends here. This step never faults; a bad first member
    // or element faults when the caller reads it.
    advance();
    skip_white_space();
    if (peek() != close) return true;
    advance();
    return false;
}

JsonResult<bool> JsonReader::next(char close) {
    const bool object = close == '}';
    skip_white_space();
    // After a comma the close bracket is a trailing comma: "[1,]" faults at the ']'. Otherwise the
    // reader is left at the next member's name or the next element.
    if (peek() == ',') {
        advance();
        skip_white_space();
        if (peek() == close) return fault(JsonFault::TrailingComma);
        return true;
    }
    if (peek() == close) {
        advance();
        return false;
    }
    // peek gives '\0' both at the end and at a raw NUL byte, so at_end tells a cut-off text from a
    // wrong character.
    if (at_end()) return fault(object ? JsonFault::EndInObject : JsonFault::EndInList);
    return fault(object ? JsonFault::ExpectedCommaOrBrace : JsonFault::ExpectedCommaOrBracket);
}

JsonResult<bool> JsonReader::enter_object() {
    return enter('}');
}

JsonResult<bool> JsonReader::next_member() {
    return next('}');
}

JsonResult<bool> JsonReader::enter_list() {
    return enter(']');
}

JsonResult<bool> JsonReader::next_element() {
    return next(']');
}

JsonResult<void> JsonReader::member_name(std::string* out) {
    // A null out skips the name, and a given string is cleared because scan_string only appends.
    if (peek() != '"') return fault(at_end() ? JsonFault::EndInObject : JsonFault::KeyMustBeString);
    advance();
    if (out) out->clear();
    if (auto r = scan_string(out); !r) return r;
    skip_white_space();
    // The colon and the white space after it are consumed, so the reader is left at the member's
    // value.
    if (peek() != ':') return fault(at_end() ? JsonFault::EndInObject : JsonFault::ExpectedColon);
    advance();
    skip_white_space();
    return {};
}

JsonResult<void> JsonReader::read_member_name(std::string& name) {
    return member_name(&name);
}

JsonResult<void> JsonReader::skip_member_name() {
    return member_name(nullptr);
}

JsonResult<void> JsonReader::skip_value(std::size_t depth) {
    // Without recursion, so that nesting costs no stack: one '{' or '[' for each container entered.
    std::string open;
    for (;;) {
        // At a value.
        const char c = peek();
        if (c == '{' || c == '[') {
            // depth counts the caller's containers and open.size() counts the ones entered here.
            // With max_depth 2 and depth 1, the first '[' passes (1 + 0 < 2) and a '[' inside it
            // faults (1 + 1 >= 2).
            if (depth + open.size() >= m_limits.max_depth) return fault(JsonFault::TooDeep);
            const bool object = c == '{';
            JsonResult<bool> more = object ? enter_object() : enter_list();
            if (!more) return Err(more.error());
            // A non-empty container leaves the reader at its first value. An empty one falls
            // through and is treated as a finished value.
            if (*more) {
                open.push_back(c);
                if (object) {
                    if (auto r = skip_member_name(); !r) return r;
                } else {
                    skip_plain_integers();
                }
                continue;
            }
        } else if (auto r = skip_scalar(); !r) {
            return r;
        }
        // A value ended: close containers until one holds a further value.
        for (;;) {
            if (open.empty()) return {};
            const bool object = open.back() == '{';
            JsonResult<bool> more = object ? next_member() : next_element();
            if (!more) return Err(more.error());
            if (!*more) {
                open.pop_back();
                continue;
            }
            if (object) {
                if (auto r = skip_member_name(); !r) return r;
            } else {
                skip_plain_integers();
            }
            break;
        }
    }
}

// "12,255,0]" passes 12 and 255 and stops at 0, which is followed by ']'. A number starting with
// '0' or '-', a space after a comma, or a run longer than 20 digits also stops it. Every number it
// stops at is read by skip_scalar.
void JsonReader::skip_plain_integers() {
    // Large arrays are mostly numbers like "12,255,0": pass over each one that is followed by a
    // comma and another digit. The last one, and anything unusual, is left to the careful path.
    const char* const begin = m_text.data();
    const char* const end = begin + m_text.size();
    const char* p = begin + m_pos;
    const char* last = p;
    while (p != end && *p >= '1' && *p <= '9') {
        const char* q = p + 1;
        while (q != end && is_digit(*q) && q - p <= 20)
            ++q;
        // The loop can reach 21 digits before stopping, and such a run is refused here. The check
        // end - q < 2 makes q[1] readable.
        if (q - p > 20 || end - q < 2 || *q != ',' || !is_digit(q[1])) break;
        p = q + 1;
        last = p;
    }
    // The position becomes the start of the first number that was not passed over.
    m_pos = static_cast<std::size_t>(last - begin);
}

// ---- scalars ----

JsonResult<void> JsonReader::skip_scalar() {
    // At the end peek gives '\0', which reaches the default branch and gives EndInValue.
    switch (peek()) {
    case '"':
        return skip_string();
    case 't':
        return skip_literal("true");
    case 'f':
        return skip_literal("false");
    case 'n':
        return skip_literal("null");
    default:
        if (peek() == '-' || is_digit(peek())) return skip_number();
        return fault(at_end() ? JsonFault::EndInValue : JsonFault::ExpectedValue);
    }
}

JsonResult<void> JsonReader::skip_literal(std::string_view literal) {
    // "tru" at the end of the text is EndInLiteral at the end offset, while "trux" is
    // ExpectedValue at the literal's start.
    if (m_text.substr(m_pos, literal.size()) != literal) {
        // A literal cut short by the end of the text is an end, anything else no value.
        std::size_t i = 0;
        while (m_pos + i < m_text.size() && i < literal.size() && m_text[m_pos + i] == literal[i])
            ++i;
        if (m_pos + i >= m_text.size()) return fault_at(JsonFault::EndInLiteral, m_pos + i);
        return fault(JsonFault::ExpectedValue);
    }
    m_pos += literal.size();
    return {};
}

JsonResult<void> JsonReader::skip_number() {
    // Plain integers, by far the most common, need no value.
    // Up to 300 digits none can be too large for a double.
    std::size_t p = m_pos + (m_text[m_pos] == '-' ? 1 : 0);
    const std::size_t first = p;
    if (p < m_text.size() && m_text[p] >= '1' && m_text[p] <= '9') {
        while (p < m_text.size() && is_digit(m_text[p]))
            ++p;
        char after = p < m_text.size() ? m_text[p] : '\0';
        // A double holds up to about 1.8e308, which has 309 digits, so longer integers take the
        // slow path, where finite_numbers can refuse them.
        if (after != '.' && after != 'e' && after != 'E' && p - first <= 300) {
            m_pos = p;
            return {};
        }
    }
    const std::size_t start = m_pos;
    JsonResult<Scanned> scanned = scan_number();
    if (!scanned) return Err(scanned.error());
    // A 64-bit integer never exceeds a double's range, so only fractions, exponents and
    // over-64-bit integers are parsed to check it.
    if (m_limits.finite_numbers && (scanned->is_float || scanned->overflow)) {
        if (auto value = parse_double(start); !value) return Err(value.error());
    }
    return {};
}

JsonResult<JsonReader::Scanned> JsonReader::scan_number() {
    Scanned number;
    if (peek() == '-') {
        number.negative = true;
        advance();
    }
    auto digits_follow = [&]() -> JsonResult<void> {
        if (!is_digit(peek())) return fault(at_end() ? JsonFault::EndInNumber : JsonFault::InvalidNumber);
        return {};
    };
    if (auto r = digits_follow(); !r) return Err(r.error());
    // Accumulate the integer part while it fits; digits are all checked either way.
    if (peek() == '0') {
        advance();
        if (is_digit(peek())) return fault(JsonFault::LeadingZero);
    } else {
        while (is_digit(peek())) {
            auto digit = static_cast<std::uint64_t>(peek() - '0');
            // This is magnitude * 10 + digit <= UINT64_MAX rearranged so it cannot wrap. With
            // 1844674407370955161, digit 5 fits and gives UINT64_MAX, while digit 6 sets overflow.
            // After that the magnitude stays frozen while the remaining digits are still checked.
            if (number.magnitude > (UINT64_MAX - digit) / 10)
                number.overflow = true;
            else
                number.magnitude = number.magnitude * 10 + digit;
            advance();
        }
    }
    if (peek() == '.') {
        number.is_float = true;
        advance();
        if (auto r = digits_follow(); !r) return Err(r.error());
        while (is_digit(peek()))
            advance();
    }
    if (peek() == 'e' || peek() == 'E') {
        number.is_float = true;
        advance();
        // The exponent's sign is optional, but at least one digit must follow it.
        if (peek() == '+' || peek() == '-') advance();
        if (auto r = digits_follow(); !r) return Err(r.error());
        while (is_digit(peek()))
            advance();
    }
    return number;
}

JsonResult<double> JsonReader::parse_double(std::size_t start) const {
    // strtod reads the JSON number grammar exactly and rounds correctly; it needs a terminated copy.
    std::string digits(m_text.substr(start, m_pos - start));
    double value = std::strtod(digits.c_str(), nullptr);
    if (std::isinf(value)) return fault_at(JsonFault::NumberOutOfRange, start);
    return value;
}

JsonResult<JsonReader::Number> JsonReader::read_number() {
    const std::size_t start = m_pos;
    JsonResult<Scanned> scanned = scan_number();
    if (!scanned) return Err(scanned.error());
    Number number;
    // Only an integer with no fraction or exponent that fits in 64 bits stays an integer, such as
    // "42" as Unsigned or "-42" as Signed.
    if (!scanned->is_float && !scanned->overflow) {
        const std::uint64_t magnitude = scanned->magnitude;
        if (!scanned->negative) {
            number.kind = Number::Unsigned;
            number.unsigned_value = magnitude;
            return number;
        }
        // "-0" and values below INT64_MIN are floating point, as a 64-bit integer cannot hold them.
        if (magnitude != 0 && magnitude <= static_cast<std::uint64_t>(INT64_MAX) + 1) {
            number.kind = Number::Signed;
            // For "-9223372036854775808" the magnitude is INT64_MAX + 1, which cannot be negated
            // as an int64_t, so INT64_MIN is set directly.
            number.signed_value = magnitude == static_cast<std::uint64_t>(INT64_MAX) + 1
                                      ? INT64_MIN
                                      : -static_cast<std::int64_t>(magnitude);
            return number;
        }
    }
    // This runs whatever finite_numbers says, so a read "1e400" is always refused.
    JsonResult<double> value = parse_double(start);
    if (!value) return Err(value.error());
    number.kind = Number::Float;
    number.float_value = *value;
    return number;
}

// ---- strings ----

JsonResult<void> JsonReader::skip_string() {
    // The caller must be at the opening quote, which is consumed here.
    advance();
    return scan_string(nullptr);
}

JsonResult<void> JsonReader::read_string(std::string& out) {
    advance();
    out.clear();
    return scan_string(&out);
}

// "00e9" gives 0xE9. A non-hex byte faults at that byte, and the end of the text is EndInString.
JsonResult<char32_t> JsonReader::read_hex4() {
    char32_t value = 0;
    for (int i = 0; i < 4; ++i) {
        if (at_end()) return fault(JsonFault::EndInString);
        char c = peek();
        int digit = is_digit(c)              ? c - '0'
                    : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                    : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                             : -1;
        if (digit < 0) return fault(JsonFault::InvalidEscape);
        value = value * 16 + static_cast<char32_t>(digit);
        advance();
    }
    return value;
}

JsonResult<void> JsonReader::scan_string(std::string* out) {
    for (;;) {
        // Copy a run of plain ASCII at once.
        std::size_t start = m_pos;
        while (m_pos < m_text.size()) {
            auto c = static_cast<unsigned char>(m_text[m_pos]);
            // A run stops at a quote, a backslash, a control byte or any byte of 0x80 or above,
            // each of which is handled below.
            if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
            ++m_pos;
        }
        if (out) out->append(m_text.substr(start, m_pos - start));
        if (at_end()) return fault(JsonFault::EndInString);
        auto c = static_cast<unsigned char>(m_text[m_pos]);
        if (c == '"') {
            advance();
            return {};
        }
        if (c < 0x20) return fault(JsonFault::ControlCharacter);
        if (c >= 0x80) {
            // A zero length is taken as a malformed sequence, and the fault is placed at its first
            // byte.
            std::size_t length = utf8_sequence_length(m_text, m_pos);
            if (length == 0) return fault(JsonFault::InvalidUtf8);
            if (out) out->append(m_text.substr(m_pos, length));
            m_pos += length;
            continue;
        }
        // A backslash escape.
        const std::size_t escape_at = m_pos;
        advance();
        if (at_end()) return fault(JsonFault::EndInString);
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
            JsonResult<char32_t> unit = read_hex4();
            if (!unit) return Err(unit.error());
            char32_t code = *unit;
            if (code >= 0xDC00 && code <= 0xDFFF) {
                if (!m_limits.replace_lone_surrogates)
                    return fault_at(JsonFault::LoneTrailingSurrogate, escape_at);
                code = 0xFFFD;
            } else if (code >= 0xD800 && code <= 0xDBFF) {
                const std::size_t after_leading = m_pos;
                bool paired = false;
                if (m_text.substr(m_pos, 2) == "\\u") {
                    m_pos += 2;
                    JsonResult<char32_t> low = read_hex4();
                    // A malformed second escape faults even when lone surrogates are replaced.
                    if (!low) return Err(low.error());
                    if (*low >= 0xDC00 && *low <= 0xDFFF) {
                        code = 0x10000 + ((code - 0xD800) << 10) + (*low - 0xDC00);
                        paired = true;
                    }
                }
                if (!paired) {
                    if (!m_limits.replace_lone_surrogates)
                        return fault_at(JsonFault::LoneLeadingSurrogate, escape_at);
                    // The escape that followed is read again on its own: it may begin a pair.
                    m_pos = after_leading;
                    code = 0xFFFD;
                }
            }
            if (out) append_utf8(*out, code);
            continue;
        }
        default:
            // An unknown letter, such as the 'x' in "\x", faults at the backslash.
            return fault_at(JsonFault::InvalidEscape, escape_at);
        }
        // Each simple escape stands for exactly one byte.
        if (out) out->push_back(plain);
    }
}

} // namespace teskan
