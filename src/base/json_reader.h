#pragma once
// A strict JSON reader over one text (RFC 8259) that walks values without building them: strings are
// decoded (escapes, surrogate pairs) and must be UTF-8, numbers follow the grammar, and any value can be
// skipped, however deep, without recursion. A fault is a `JsonError`, a kind and a byte offset; each
// caller words it in its own terms. Every method starts at the reader's position and leaves it just
// after what it read.

#include "base/result.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

namespace teskan {

enum class JsonFault : std::uint8_t {
    // The text ends where more is needed: while looking for a value, inside an object or a list, in a
    // string, a number, or a true, false or null.
    EndInValue,
    EndInObject,
    EndInList,
    EndInString,
    EndInNumber,
    EndInLiteral,
    ExpectedValue,
    KeyMustBeString,
    ExpectedColon,
    ExpectedCommaOrBrace,
    ExpectedCommaOrBracket,
    TrailingComma,
    TrailingCharacters,
    TooDeep,
    ControlCharacter, // a raw byte below 0x20 in a string
    InvalidUtf8,
    InvalidEscape,
    LoneLeadingSurrogate,
    LoneTrailingSurrogate,
    InvalidNumber,
    LeadingZero,
    NumberOutOfRange,
};

struct JsonError {
    JsonFault fault;
    std::size_t at; // byte offset in the text
};

// The usual words for a fault, without its place. A caller with words of its own for some faults
// handles those first.
std::string_view json_fault_text(JsonFault fault);

template <class T> using JsonResult = Result<T, JsonError>;

class JsonReader {
  public:
    struct Limits {
        // The most containers one inside another, counting those the caller has already entered (the
        // `depth` given to skip_value); deeper nesting is refused, as by a reader that builds values and
        // must not exhaust its stack.
        std::size_t max_depth = std::numeric_limits<std::size_t>::max();
        // Refuses numbers that no double can hold (1e400) wherever they are, as a reader that builds
        // every value must; otherwise a skipped number only has to follow the grammar.
        bool finite_numbers = false;
        // Reads a \u escape of half a surrogate pair as U+FFFD instead of refusing it, for texts that
        // must be read whatever they hold.
        bool replace_lone_surrogates = false;
    };

    struct Number {
        enum Kind { Unsigned, Signed, Float } kind = Unsigned;
        std::uint64_t unsigned_value = 0;
        std::int64_t signed_value = 0; // Signed: always negative
        double float_value = 0;
    };

    // The text must outlive the reader.
    explicit JsonReader(std::string_view text) : m_text(text) {}
    JsonReader(std::string_view text, Limits limits) : m_text(text), m_limits(limits) {}

    void skip_white_space() {
        while (m_pos < m_text.size()) {
            char c = m_text[m_pos];
            if (c != ' ' && c != '\n' && c != '\r' && c != '\t') break;
            ++m_pos;
        }
    }
    bool at_end() const { return m_pos >= m_text.size(); }
    // The current byte, or '\0' at the end (a raw NUL is never valid JSON outside a string either).
    char peek() const { return m_pos < m_text.size() ? m_text[m_pos] : '\0'; }
    void advance() { ++m_pos; }
    void seek(std::size_t position) { m_pos = position; }
    std::size_t position() const { return m_pos; }
    std::string_view text() const { return m_text; }

    // After white space: the end of the text.
    JsonResult<void> expect_end();
    // Skips one value, checking it; `depth` is the nesting of the value's container.
    JsonResult<void> skip_value(std::size_t depth = 0);
    // At '"': the decoded text, replacing the contents of `out`.
    JsonResult<void> read_string(std::string& out);
    JsonResult<void> skip_string();
    // At '-' or a digit.
    JsonResult<Number> read_number();

    // Walking an object. At '{': true when a member follows, the reader at its name. At a name: the
    // name, then the colon and the white space around it. After a member's value: true when another
    // member follows, false past the closing brace.
    JsonResult<bool> enter_object();
    JsonResult<void> read_member_name(std::string& name);
    JsonResult<void> skip_member_name();
    JsonResult<bool> next_member();
    // Walking a list, the same way: at '[', then after each element.
    JsonResult<bool> enter_list();
    JsonResult<bool> next_element();

  private:
    Err<JsonError> fault(JsonFault fault) const { return Err(JsonError{fault, m_pos}); }
    Err<JsonError> fault_at(JsonFault fault, std::size_t at) const { return Err(JsonError{fault, at}); }

    // The walkers of both kinds of container, told apart by their closing bracket.
    bool enter(char close);
    JsonResult<bool> next(char close);
    JsonResult<void> skip_scalar();
    JsonResult<void> skip_literal(std::string_view literal);
    JsonResult<void> skip_number();
    // Checks a number's grammar; says whether it has a fraction or an exponent and whether its
    // integer part exceeds 64 bits, with that part's magnitude when it does not.
    struct Scanned {
        std::uint64_t magnitude = 0;
        bool negative = false, is_float = false, overflow = false;
    };
    JsonResult<Scanned> scan_number();
    JsonResult<double> parse_double(std::size_t start) const;
    void skip_plain_integers();
    JsonResult<void> member_name(std::string* out);
    // Reads a string's body after the opening quote; appends the decoded text when `out` is set.
    JsonResult<void> scan_string(std::string* out);
    JsonResult<char32_t> read_hex4();

    std::string_view m_text;
    Limits m_limits;
    std::size_t m_pos = 0;
};

} // namespace teskan
