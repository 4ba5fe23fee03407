#pragma once
// A strict, streaming JSON scanner over one text (RFC 8259): it walks values without building them.
// Every method starts at the scanner's position and leaves it just after what it read; an error is
// the description of the fault followed by " at line L column C" (1-based, columns in bytes).

#include "base/result.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace teskan::framework::ipc {

class JsonScanner {
  public:
    // Deeper nesting is refused rather than risking the stack.
    static constexpr int max_depth = 128;

    struct Number {
        enum Kind { Unsigned, Signed, Float } kind = Unsigned;
        std::uint64_t unsigned_value = 0;
        std::int64_t signed_value = 0; // Signed: always negative
        double float_value = 0;
    };

    // What a \u escape of half a surrogate pair stands for: a fault, or U+FFFD, for texts that must
    // be read whatever they hold.
    enum class LoneSurrogate { Refused, Replaced };

    explicit JsonScanner(std::string_view text) : m_text(text) {}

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

    // After white space: the end of the text, or "trailing characters".
    Result<void> expect_end();
    // Skips one value, checking it; `depth` is the nesting of the value's container.
    Result<void> skip_value(int depth = 0);
    // At '"': the decoded text.
    Result<std::string> read_string(LoneSurrogate lone = LoneSurrogate::Refused);
    // At '"': checks the string without keeping it.
    Result<void> skip_string();
    // At '-' or a digit.
    Result<Number> read_number();
    // Reads one value and says what it is, as a type error names what it found: "null",
    // "boolean `true`", "integer `5`", "floating point `1.5`", "string \"a\"", "sequence", "map".
    Result<std::string> describe_value(int depth = 0);

    // The error for the current position (or `at`).
    std::string error(std::string_view what) const { return error_at(what, m_pos); }
    std::string error_at(std::string_view what, std::size_t at) const;

  private:
    Result<void> expect_literal(std::string_view literal);
    Result<void> skip_container(int depth);
    Result<void> skip_number();
    void skip_plain_integers();
    // Reads a string's body after the opening quote; appends the decoded text when `out` is set.
    Result<void> scan_string(std::string* out, LoneSurrogate lone = LoneSurrogate::Refused);
    Result<char32_t> read_hex4();

    std::string_view m_text;
    std::size_t m_pos = 0;
};

// "floating point" text of a number: shortest round-trip digits, positional, with ".0" when there
// is no fraction.
std::string format_float(double value);
// A string as a type error shows it: in double quotes, with quotes, backslashes and control
// characters escaped.
std::string quote_string(std::string_view text);

} // namespace teskan::framework::ipc
