#include "queue/entry_json.h"

#include "base/utf8.h"
#include "queue/plain_numbers.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace teskan::queue {
namespace {

// Every byte value as ",d", ",dd" or ",ddd", padded to four bytes so that each is one fixed-size copy.
struct CommaNumbers {
    std::array<std::array<char, 4>, 256> text{};
    std::array<std::uint8_t, 256> length{};
};

constexpr CommaNumbers make_comma_numbers() {
    CommaNumbers table;
    for (unsigned value = 0; value < 256; ++value) {
        auto& text = table.text[value];
        text = {',', 0, 0, 0};
        std::size_t n = 1;
        if (value >= 100) text[n++] = static_cast<char>('0' + value / 100);
        if (value >= 10) text[n++] = static_cast<char>('0' + value / 10 % 10);
        text[n++] = static_cast<char>('0' + value % 10);
        table.length[value] = static_cast<std::uint8_t>(n);
    }
    return table;
}

constexpr CommaNumbers comma_numbers = make_comma_numbers();
constexpr std::size_t max_number_bytes = 4; // ",255"

// Writes the payload bytes from index `from` on, without the brackets; the caller provides
// max_number_bytes of room per byte. The first byte of the payload gets no comma.
char* encode_payload(const std::uint8_t* data, std::size_t from, std::size_t to, char* out) {
    if (from == to) return out;
    if (from == 0) {
        std::uint8_t first = data[0];
        std::memcpy(out, comma_numbers.text[first].data() + 1, 3);
        out += comma_numbers.length[first] - 1;
        from = 1;
    }
    for (const std::uint8_t *p = data + from, *end = data + to; p != end; ++p) {
        std::memcpy(out, comma_numbers.text[*p].data(), max_number_bytes);
        out += comma_numbers.length[*p];
    }
    return out;
}

std::string entry_head(std::string_view key, std::string_view kind) {
    std::string head;
    head.reserve(key.size() + kind.size() + 32);
    head.append("{\"key\":");
    append_json_string(head, key);
    head.append(",\"kind\":");
    append_json_string(head, kind);
    head.append(",\"payload\":[");
    return head;
}

constexpr std::string_view entry_tail = "]}";

// ---- reading ----

constexpr bool is_white_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
constexpr unsigned digit_value(char c) {
    return static_cast<unsigned>(static_cast<unsigned char>(c)) - '0';
}

class EntryParser {
  public:
    explicit EntryParser(std::string_view bytes)
        : m_begin(bytes.data()), m_p(bytes.data()), m_end(bytes.data() + bytes.size()) {}

    Result<QueueEntry> parse() {
        QueueEntry entry;
        skip_white_space();
        bool ok;
        if (at('{')) {
            ok = parse_object(entry);
        } else if (at('[')) {
            ok = parse_array(entry);
        } else {
            ok = fail(m_p == m_end ? "EOF while parsing a value" : "expected struct QueueEntry");
        }
        if (ok) {
            skip_white_space();
            if (m_p != m_end) ok = fail("trailing characters");
        }
        if (!ok) return Err(std::move(m_error));
        return entry;
    }

  private:
    const char* m_begin;
    const char* m_p;
    const char* m_end;
    std::string m_error;
    std::string m_scratch;

    bool fail(std::string_view why) {
        m_error.assign(why);
        m_error.append(" at byte ");
        m_error.append(std::to_string(m_p - m_begin));
        return false;
    }

    bool at(char c) const { return m_p != m_end && *m_p == c; }
    bool at_digit() const { return m_p != m_end && digit_value(*m_p) <= 9; }

    void skip_white_space() {
        while (m_p != m_end && is_white_space(*m_p))
            ++m_p;
    }

    bool expect(char c, std::string_view why) {
        skip_white_space();
        if (!at(c)) return fail(m_p == m_end ? std::string_view("EOF while parsing") : why);
        ++m_p;
        skip_white_space();
        return true;
    }

    // ---- the record ----

    bool parse_object(QueueEntry& entry) {
        ++m_p;
        skip_white_space();
        bool has_key = false, has_kind = false, has_payload = false;
        if (at('}')) {
            ++m_p;
        } else {
            for (;;) {
                if (!at('"'))
                    return fail(m_p == m_end ? "EOF while parsing an object" : "key must be a string");
                if (!parse_string(m_scratch)) return false;
                if (!expect(':', "expected `:`")) return false;
                // Names compare after their escapes are decoded: "k\u0065y" is the key member.
                if (m_scratch == "key") {
                    if (has_key) return fail("duplicate field `key`");
                    if (!parse_text(entry.key)) return false;
                    has_key = true;
                } else if (m_scratch == "kind") {
                    if (has_kind) return fail("duplicate field `kind`");
                    if (!parse_text(entry.kind)) return false;
                    has_kind = true;
                } else if (m_scratch == "payload") {
                    if (has_payload) return fail("duplicate field `payload`");
                    if (!parse_payload(entry.payload)) return false;
                    has_payload = true;
                } else if (!skip_value()) {
                    return false;
                }
                skip_white_space();
                if (at(',')) {
                    ++m_p;
                    skip_white_space();
                    continue;
                }
                if (at('}')) {
                    ++m_p;
                    break;
                }
                return fail(m_p == m_end ? "EOF while parsing an object" : "expected `,` or `}`");
            }
        }
        if (!has_key) return fail("missing field `key`");
        if (!has_kind) return fail("missing field `kind`");
        if (!has_payload) return fail("missing field `payload`");
        return true;
    }

    bool parse_array(QueueEntry& entry) {
        ++m_p;
        skip_white_space();
        static constexpr std::string_view too_few =
            "invalid length, expected struct QueueEntry with 3 elements";
        if (at(']')) return fail(too_few);
        if (!parse_text(entry.key)) return false;
        skip_white_space();
        if (at(']')) return fail(too_few);
        if (!expect(',', "expected `,` or `]`") || !parse_text(entry.kind)) return false;
        skip_white_space();
        if (at(']')) return fail(too_few);
        if (!expect(',', "expected `,` or `]`") || !parse_payload(entry.payload)) return false;
        skip_white_space();
        if (at(',')) return fail("trailing elements, expected struct QueueEntry with 3 elements");
        return expect(']', "expected `]`");
    }

    bool parse_text(std::string& out) {
        if (!at('"'))
            return fail(m_p == m_end ? "EOF while parsing a value" : "invalid type, expected a string");
        return parse_string(out);
    }

    // ---- the payload: integers 0 to 255, no sign, fraction or exponent ----

    bool parse_payload(std::vector<std::uint8_t>& out) {
        if (!at('['))
            return fail(m_p == m_end ? "EOF while parsing a value" : "invalid type, expected a sequence");
        ++m_p;
        skip_white_space();
        out.clear();
        if (at(']')) {
            ++m_p;
            return true;
        }
        // The fast lane stores whole groups past the last value it keeps, hence the slack.
        constexpr std::size_t slack = 8;
        out.resize(detail::count_payload_elements(m_p, m_end) + slack);
        std::uint8_t* w = out.data();
        const char* p = m_p;
        const char* const end = m_end;
        for (;;) {
            p = detail::read_plain_numbers(p, end, w);
            if (p == end) return m_p = p, fail("EOF while parsing a list");
            unsigned value = digit_value(*p);
            if (value > 9) {
                if (is_white_space(*p)) {
                    ++p;
                    continue;
                }
                m_p = p;
                return fail("invalid type, expected u8");
            }
            ++p;
            if (value == 0) {
                if (p != end && digit_value(*p) <= 9) return m_p = p, fail("invalid number: leading zero");
            } else if (p != end && digit_value(*p) <= 9) {
                value = value * 10 + digit_value(*p++);
                if (p != end && digit_value(*p) <= 9) {
                    value = value * 10 + digit_value(*p++);
                    if (p != end && digit_value(*p) <= 9) return m_p = p, fail("invalid value, expected u8");
                }
            }
            if (value > 255) return m_p = p, fail("invalid value, expected u8");
            *w++ = static_cast<std::uint8_t>(value);
            while (p != end && is_white_space(*p))
                ++p;
            if (p == end) return m_p = p, fail("EOF while parsing a list");
            char c = *p++;
            if (c == ',') continue;
            if (c == ']') break;
            m_p = p - 1;
            if (c == '.' || c == 'e' || c == 'E') return fail("invalid type: floating point, expected u8");
            return fail("expected `,` or `]`");
        }
        m_p = p;
        out.resize(static_cast<std::size_t>(w - out.data()));
        return true;
    }

    // ---- strings: escapes decoded, the result valid Unicode ----

    bool parse_string(std::string& out) {
        ++m_p;
        out.clear();
        const char* run = m_p;
        for (;;) {
            if (m_p == m_end) return fail("EOF while parsing a string");
            auto c = static_cast<unsigned char>(*m_p);
            if (c == '"') {
                out.append(run, m_p);
                ++m_p;
                break;
            }
            if (c == '\\') {
                out.append(run, m_p);
                ++m_p;
                if (!parse_escape(out)) return false;
                run = m_p;
                continue;
            }
            if (c < 0x20) return fail("control character while parsing a string");
            ++m_p;
        }
        // Escapes always append whole characters, so checking the result checks the raw bytes too.
        if (!is_valid_utf8(out)) return fail("invalid unicode in a string");
        return true;
    }

    bool parse_hex4(char32_t& value) {
        if (m_end - m_p < 4) return m_p = m_end, fail("EOF while parsing a string");
        value = 0;
        for (int i = 0; i < 4; ++i, ++m_p) {
            char c = *m_p;
            unsigned digit;
            if (c >= '0' && c <= '9')
                digit = static_cast<unsigned>(c - '0');
            else if (c >= 'a' && c <= 'f')
                digit = static_cast<unsigned>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                digit = static_cast<unsigned>(c - 'A' + 10);
            else
                return fail("invalid escape");
            value = value * 16 + digit;
        }
        return true;
    }

    bool parse_escape(std::string& out) {
        if (m_p == m_end) return fail("EOF while parsing a string");
        char e = *m_p++;
        switch (e) {
        case '"':
            out.push_back('"');
            return true;
        case '\\':
            out.push_back('\\');
            return true;
        case '/':
            out.push_back('/');
            return true;
        case 'b':
            out.push_back('\b');
            return true;
        case 'f':
            out.push_back('\f');
            return true;
        case 'n':
            out.push_back('\n');
            return true;
        case 'r':
            out.push_back('\r');
            return true;
        case 't':
            out.push_back('\t');
            return true;
        case 'u':
            break;
        default:
            return --m_p, fail("invalid escape");
        }
        char32_t unit = 0;
        if (!parse_hex4(unit)) return false;
        if (unit >= 0xDC00 && unit <= 0xDFFF) return fail("lone trailing surrogate in hex escape");
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (m_end - m_p < 2 || m_p[0] != '\\' || m_p[1] != 'u')
                return fail("lone leading surrogate in hex escape");
            m_p += 2;
            char32_t low = 0;
            if (!parse_hex4(low)) return false;
            if (low < 0xDC00 || low > 0xDFFF) return fail("lone leading surrogate in hex escape");
            unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        }
        append_utf8(out, unit);
        return true;
    }

    // ---- any other value: checked to be well-formed, then dropped ----

    bool skip_literal(std::string_view word) {
        if (static_cast<std::size_t>(m_end - m_p) < word.size() || std::string_view(m_p, word.size()) != word)
            return fail("expected value");
        m_p += word.size();
        return true;
    }

    bool skip_digits() {
        if (!at_digit()) return fail(m_p == m_end ? "EOF while parsing a value" : "invalid number");
        while (at_digit())
            ++m_p;
        return true;
    }

    bool skip_number() {
        if (at('-')) ++m_p;
        if (at('0')) {
            ++m_p;
        } else if (!skip_digits()) {
            return false;
        }
        if (at('.')) {
            ++m_p;
            if (!skip_digits()) return false;
        }
        if (at('e') || at('E')) {
            ++m_p;
            if (at('+') || at('-')) ++m_p;
            if (!skip_digits()) return false;
        }
        return true;
    }

    bool skip_member_name() {
        if (!at('"')) return fail(m_p == m_end ? "EOF while parsing an object" : "key must be a string");
        return parse_string(m_scratch) && expect(':', "expected `:`");
    }

    // Without recursion, so that deep nesting in an unknown member cannot exhaust the stack.
    bool skip_value() {
        std::string open; // '{' or '[' for each container entered
        for (;;) {
            skip_white_space();
            if (m_p == m_end) return fail("EOF while parsing a value");
            bool scalar = true;
            switch (*m_p) {
            case '{':
                ++m_p;
                skip_white_space();
                if (at('}')) {
                    ++m_p;
                    break;
                }
                open.push_back('{');
                if (!skip_member_name()) return false;
                scalar = false;
                break;
            case '[':
                ++m_p;
                skip_white_space();
                if (at(']')) {
                    ++m_p;
                    break;
                }
                open.push_back('[');
                scalar = false;
                break;
            case '"':
                if (!parse_string(m_scratch)) return false;
                break;
            case 't':
                if (!skip_literal("true")) return false;
                break;
            case 'f':
                if (!skip_literal("false")) return false;
                break;
            case 'n':
                if (!skip_literal("null")) return false;
                break;
            default:
                if (*m_p != '-' && !at_digit()) return fail("expected value");
                if (!skip_number()) return false;
            }
            if (!scalar) continue;
            // A value ended: close containers until one expects a further element.
            for (;;) {
                if (open.empty()) return true;
                skip_white_space();
                char close = open.back() == '{' ? '}' : ']';
                if (at(close)) {
                    ++m_p;
                    open.pop_back();
                    continue;
                }
                if (!at(','))
                    return fail(m_p == m_end ? "EOF while parsing a value" : "expected `,` or a close");
                ++m_p;
                skip_white_space();
                if (open.back() == '{' && !skip_member_name()) return false;
                break;
            }
        }
    }
};

} // namespace

void append_queue_entry_json(std::string& out, const QueueEntry& entry) {
    std::string head = entry_head(entry.key, entry.kind);
    std::size_t start = out.size();
    // Room for the longest form, then cut back: cheaper than a pass over the payload to size it exactly.
    // The slack keeps the last four-byte store of the payload encoder inside the string.
    out.resize(start + head.size() + entry.payload.size() * max_number_bytes + entry_tail.size() +
               max_number_bytes);
    char* w = out.data() + start;
    std::memcpy(w, head.data(), head.size());
    w += head.size();
    w = encode_payload(entry.payload.data(), 0, entry.payload.size(), w);
    std::memcpy(w, entry_tail.data(), entry_tail.size());
    w += entry_tail.size();
    out.resize(static_cast<std::size_t>(w - out.data()));
}

std::string queue_entry_to_json(const QueueEntry& entry) {
    std::string out;
    append_queue_entry_json(out, entry);
    return out;
}

Result<QueueEntry> queue_entry_from_json(std::string_view bytes) {
    return EntryParser(bytes).parse();
}

QueueEntryJsonChunks::QueueEntryJsonChunks(std::string_view key, std::string_view kind,
                                           std::span<const std::uint8_t> payload)
    : m_payload(payload), m_head(entry_head(key, kind)) {}

std::size_t QueueEntryJsonChunks::next(char* out, std::size_t capacity) {
    std::size_t n = 0;
    if (m_head_done < m_head.size()) {
        std::size_t take = std::min(capacity, m_head.size() - m_head_done);
        std::memcpy(out, m_head.data() + m_head_done, take);
        m_head_done += take;
        n += take;
        if (m_head_done < m_head.size()) return n;
    }
    const std::size_t payload_size = m_payload.size();
    if (m_payload_done < payload_size) {
        std::size_t room = (capacity - n) / max_number_bytes;
        std::size_t take = std::min(room, payload_size - m_payload_done);
        char* end = encode_payload(m_payload.data(), m_payload_done, m_payload_done + take, out + n);
        n = static_cast<std::size_t>(end - out);
        m_payload_done += take;
        if (m_payload_done < payload_size) return n;
    }
    if (!m_tail_done && capacity - n >= entry_tail.size()) {
        std::memcpy(out + n, entry_tail.data(), entry_tail.size());
        n += entry_tail.size();
        m_tail_done = true;
    }
    return n;
}

} // namespace teskan::queue
