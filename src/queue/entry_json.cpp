/*
 * Converts queue entries between records and compact JSON bytes, building no tree of values.
 * EntryParser drives a JsonReader over the input and accepts either the object or the
 * three-element array form. It stops at the first fault and gives the byte offset where it
 * happened. The payload list is read by a pointer loop over the raw text, and the reader is moved
 * past it afterwards. QueueEntryJsonChunks produces the same shape in stages: head and "[", then
 * the payload numbers, then "]" and the tail. Each call fills only as much as the caller's buffer
 * allows.
 */
#include "queue/entry_json.h"

#include "base/byte_array_json.h"
#include "base/json_reader.h"

#include <algorithm>
#include <cstring>

namespace teskan::queue {
namespace {

constexpr bool is_white_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
constexpr unsigned digit_value(char c) {
    // Characters below '0' wrap to huge unsigned values, so a single `<= 9` test tells digits
    // apart. For example, ' ' is 32 and yields far more than 9.
    return static_cast<unsigned>(static_cast<unsigned char>(c)) - '0';
}

// The JSON reader's faults in the words of this reader, where they differ from the usual ones.
std::string_view fault_text(JsonFault fault) {
    switch (fault) {
    case JsonFault::EndInValue:
    case JsonFault::EndInNumber:
    case JsonFault::EndInLiteral:
        return "EOF while parsing a value";
    case JsonFault::EndInObject:
        return "EOF while parsing an object";
    case JsonFault::EndInList:
        return "EOF while parsing a list";
    case JsonFault::EndInString:
        return "EOF while parsing a string";
    case JsonFault::ControlCharacter:
        return "control character while parsing a string";
    case JsonFault::InvalidUtf8:
        return "invalid unicode in a string";
    // Every other fault keeps the JSON reader's own text.
    default:
        return json_fault_text(fault);
    }
}

// Used for one parse only. m_error holds the first failure, and m_scratch is reused for each
// member name.
class EntryParser {
  public:
    // No depth limit: the reader skips nested values without recursion. Numbers in unknown members
    // need only be well-formed.
    explicit EntryParser(std::string_view bytes) : m_json(bytes) {}

    Result<QueueEntry> parse() {
        QueueEntry entry;
        m_json.skip_white_space();
        bool ok;
        if (at('{')) {
            ok = parse_object(entry);
        } else if (at('[')) {
            ok = parse_array(entry);
        } else {
            ok = fail(m_json.at_end() ? "EOF while parsing a value" : "expected struct QueueEntry");
        }
        // The value is read only once the whole input has been checked: `{...}x` fails at the `x`.
        if (ok) ok = check(m_json.expect_end());
        if (!ok) return Err(std::move(m_error));
        return entry;
    }

  private:
    JsonReader m_json;
    std::string m_error;
    std::string m_scratch;

    // Always returns false, so callers can write `return fail(...)`. The message ends with the
    // offset, as in "missing field `key` at byte 40".
    bool fail(std::string_view why) { return fail_at(why, m_json.position()); }
    bool fail_at(std::string_view why, std::size_t at) {
        m_error.assign(why);
        m_error.append(" at byte ");
        m_error.append(std::to_string(at));
        return false;
    }
    // Passes a step of the JSON reader on: true, or false with its fault in these words.
    template <class T> bool check(const JsonResult<T>& step) {
        return step || fail_at(fault_text(step.error().fault), step.error().at);
    }

    // Never true at the end: the reader shows the end as '\0', which no caller asks for.
    bool at(char c) const { return m_json.peek() == c; }

    // Skips white space on both sides of c, so callers need not. At the end of input the message
    // is a plain "EOF while parsing".
    bool expect(char c, std::string_view why) {
        m_json.skip_white_space();
        if (!at(c)) return fail(m_json.at_end() ? std::string_view("EOF while parsing") : why);
        m_json.advance();
        m_json.skip_white_space();
        return true;
    }

    // ---- the record ----

    bool parse_object(QueueEntry& entry) {
        bool has_key = false, has_kind = false, has_payload = false;
        JsonResult<bool> more = m_json.enter_object();
        // more holds a fault, or whether another member follows. The loop stops on either, and the
        // check after it tells the two apart.
        while (more && *more) {
            if (!check(m_json.read_member_name(m_scratch))) return false;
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
            } else if (!check(m_json.skip_value())) {
                return false;
            }
            more = m_json.next_member();
        }
        if (!check(more)) return false;
        // Missing fields are reported only after the closing brace, at the offset just past the
        // object.
        if (!has_key) return fail("missing field `key`");
        if (!has_kind) return fail("missing field `kind`");
        if (!has_payload) return fail("missing field `payload`");
        return true;
    }

    bool parse_array(QueueEntry& entry) {
        // The caller has already seen the '['.
        m_json.advance();
        m_json.skip_white_space();
        static constexpr std::string_view too_few =
            "invalid length, expected struct QueueEntry with 3 elements";
        // The length is checked before each element. So `["k","q"]` fails as too few elements at
        // the ']' rather than as a wrong type.
        if (at(']')) return fail(too_few);
        if (!parse_text(entry.key)) return false;
        m_json.skip_white_space();
        if (at(']')) return fail(too_few);
        if (!expect(',', "expected `,` or `]`") || !parse_text(entry.kind)) return false;
        m_json.skip_white_space();
        if (at(']')) return fail(too_few);
        if (!expect(',', "expected `,` or `]`") || !parse_payload(entry.payload)) return false;
        m_json.skip_white_space();
        if (at(',')) return fail("trailing elements, expected struct QueueEntry with 3 elements");
        return expect(']', "expected `]`");
    }

    bool parse_text(std::string& out) {
        // A number, list or object where a string belongs is a type error, not a skip.
        if (!at('"'))
            return fail(m_json.at_end() ? "EOF while parsing a value" : "invalid type, expected a string");
        return check(m_json.read_string(out));
    }

    // ---- the payload: integers 0 to 255, no sign, fraction or exponent ----

    bool parse_payload(std::vector<std::uint8_t>& out) {
        if (!at('['))
            return fail(m_json.at_end() ? "EOF while parsing a value" : "invalid type, expected a sequence");
        m_json.advance();
        m_json.skip_white_space();
        out.clear();
        if (at(']')) {
            m_json.advance();
            return true;
        }
        // The payload is read through raw pointers into the reader's text. The reader is moved
        // past it with seek once the closing ']' is found.
        const char* const begin = m_json.text().data();
        const char* const end = begin + m_json.text().size();
        const char* p = begin + m_json.position();
        auto stop = [&](const char* where, std::string_view why) {
            return fail_at(why, static_cast<std::size_t>(where - begin));
        };
        // The vector is sized before any write, so w needs no capacity check in the loop. After
        // the loop it is trimmed to the count actually written.
        out.resize(byte_array_elements_bound(p, end) + plain_byte_numbers_overrun);
        std::uint8_t* w = out.data();
        for (;;) {
            // read_plain_byte_numbers returns the point where this slower path takes over. That
            // point is white space, a number, or a fault.
            p = read_plain_byte_numbers(p, end, w);
            if (p == end) return stop(p, "EOF while parsing a list");
            unsigned value = digit_value(*p);
            // Above 9 means a non-digit. For "[1,]", the ']' after the comma lands here as
            // "invalid type, expected u8".
            if (value > 9) {
                if (is_white_space(*p)) {
                    ++p;
                    continue;
                }
                return stop(p, "invalid type, expected u8");
            }
            ++p;
            // The loop reads at most three digits. "0" is allowed alone, while "07" is a leading
            // zero. "255" builds 2, then 25, then 255, and is stored. "256" passes the digit count
            // but fails the range check below. "1000" fails at its fourth digit, at that digit's
            // offset.
            if (value == 0) {
                if (p != end && digit_value(*p) <= 9) return stop(p, "invalid number: leading zero");
            } else if (p != end && digit_value(*p) <= 9) {
                value = value * 10 + digit_value(*p++);
                if (p != end && digit_value(*p) <= 9) {
                    value = value * 10 + digit_value(*p++);
                    if (p != end && digit_value(*p) <= 9) return stop(p, "invalid value, expected u8");
                }
            }
            if (value > 255) return stop(p, "invalid value, expected u8");
            *w++ = static_cast<std::uint8_t>(value);
            while (p != end && is_white_space(*p))
                ++p;
            if (p == end) return stop(p, "EOF while parsing a list");
            // Only ',' or ']' may follow a number. The offset p - 1 points at the character that
            // failed.
            char c = *p++;
            if (c == ',') continue;
            if (c == ']') break;
            // Gives a fraction or exponent its own message, as in "[1.5]".
            if (c == '.' || c == 'e' || c == 'E')
                return stop(p - 1, "invalid type: floating point, expected u8");
            return stop(p - 1, "expected `,` or `]`");
        }
        m_json.seek(static_cast<std::size_t>(p - begin));
        out.resize(static_cast<std::size_t>(w - out.data()));
        return true;
    }
};

} // namespace

void append_entry_json_head(std::string& out, std::string_view key, std::string_view kind) {
    // append_json_string writes key and kind as JSON strings. The payload's text must follow
    // directly, then entry_json_tail.
    out.append("{\"key\":");
    append_json_string(out, key);
    out.append(",\"kind\":");
    append_json_string(out, kind);
    out.append(",\"payload\":");
}

void append_queue_entry_json(std::string& out, const QueueEntry& entry) {
    append_entry_json_head(out, entry.key, entry.kind);
    append_byte_array_json(out, entry.payload);
    out.append(entry_json_tail);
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
    : m_payload(payload) {
    // The fixed text of head and '[' is 31 bytes with the four quotes, so 32 covers it. Escapes
    // can only make the string grow past this hint.
    m_head.reserve(key.size() + kind.size() + 32);
    append_entry_json_head(m_head, key, kind);
    m_head.push_back('[');
}

// Each stage resumes from its counter. A stage that fills the buffer returns early, so later
// stages wait for the next call. With an empty payload, the head is followed straight by "]}".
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
        // Each byte can take up to max_byte_number_chars characters. Only as many bytes as surely
        // fit in the space left are encoded.
        std::size_t room = (capacity - n) / max_byte_number_chars;
        std::size_t take = std::min(room, payload_size - m_payload_done);
        char* end = write_byte_numbers(m_payload.subspan(m_payload_done, take), m_payload_done != 0, out + n);
        // Numbers vary in width, so n is taken from the end pointer the writer returns.
        n = static_cast<std::size_t>(end - out);
        m_payload_done += take;
        if (m_payload_done < payload_size) return n;
    }
    // The ']' and the tail are written together and only when both fit. Otherwise a later call
    // writes them.
    if (!m_tail_done && capacity - n >= 1 + entry_json_tail.size()) {
        out[n++] = ']';
        std::memcpy(out + n, entry_json_tail.data(), entry_json_tail.size());
        n += entry_json_tail.size();
        m_tail_done = true;
    }
    // Once the tail is written, every further call finds all three stages done and returns 0.
    return n;
}

} // namespace teskan::queue
