/*
 * One decoder, decode_one, reads a single UTF-8 sequence at an offset and returns either its code
 * point and length, or a failure with the length of the maximal ill-formed subpart. The other
 * functions build on it. Validation and lossy decoding step over ASCII bytes without decoding, and
 * trimming decodes forward from the start or backs up to a lead byte from the end.
 */
#include "base/utf8.h"

#include <cstdint>

namespace teskan {
namespace {

struct Decoded {
    char32_t code_point; // valid only when ok
    std::size_t length;  // bytes consumed; for a malformed sequence, its maximal subpart
    bool ok;
};

// Well-formed sequences by the Unicode Standard's table of UTF-8 byte ranges.
Decoded decode_one(std::string_view s, std::size_t i) {
    auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
    std::uint8_t lead = byte(i);
    if (lead < 0x80) return {lead, 1, true};

    std::size_t need;
    // Four leads narrow this range: E0 and F0 raise the low end to reject overlong forms, ED
    // lowers the top to reject surrogates, and F4 lowers it to stay at or below U+10FFFF.
    std::uint8_t low = 0x80, high = 0xBF; // range of the second byte
    char32_t cp;
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1, cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2, cp = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3, cp = lead & 0x07;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return {0, 1, false};
    }
    // Example: E2 82 AC gives cp 2, then 0x82, then 0x20AC, with k ending at 3 as the length.
    std::size_t k = 1;
    for (; k <= need; ++k) {
        // A sequence cut off by the end, or by a byte out of range, fails with length k: the lead
        // plus the continuation bytes accepted so far. Callers that go on therefore resume at the
        // offending byte.
        if (i + k >= s.size()) return {0, k, false};
        std::uint8_t b = byte(i + k);
        std::uint8_t lo = k == 1 ? low : 0x80, hi = k == 1 ? high : 0xBF;
        if (b < lo || b > hi) return {0, k, false};
        cp = (cp << 6) | (b & 0x3F);
    }
    return {cp, k, true};
}

} // namespace

bool is_valid_utf8(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        // ASCII runs are the common case.
        if (static_cast<std::uint8_t>(bytes[i]) < 0x80) {
            ++i;
            continue;
        }
        Decoded d = decode_one(bytes, i);
        if (!d.ok) return false;
        i += d.length;
    }
    return true;
}

std::string decode_utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    // Valid bytes are copied in runs, from run up to the failing offset. For "a" FF "b" the output
    // is "a", U+FFFD, "b"; E2 82 followed by "A" yields one U+FFFD, then "A".
    std::size_t run = 0; // start of the pending valid run
    for (std::size_t i = 0; i < bytes.size();) {
        if (static_cast<std::uint8_t>(bytes[i]) < 0x80) {
            ++i;
            continue;
        }
        Decoded d = decode_one(bytes, i);
        if (d.ok) {
            i += d.length;
            continue;
        }
        out.append(bytes.substr(run, i - run));
        out.append("\xEF\xBF\xBD");
        i += d.length;
        run = i;
    }
    out.append(bytes.substr(run));
    return out;
}

bool is_unicode_white_space(char32_t c) {
    switch (c) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200A;
    }
}

std::string_view trim_start_white_space(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        Decoded d = decode_one(text, i);
        if (!d.ok || !is_unicode_white_space(d.code_point)) break;
        i += d.length;
    }
    return text.substr(i);
}

std::string_view trim_end_white_space(std::string_view text) {
    std::size_t end = text.size();
    while (end > 0) {
        // Step back to the lead byte of the last character.
        std::size_t start = end - 1;
        // At most three continuation bytes are stepped over. For 61 C2 A0, start goes from 2 to 1,
        // decodes U+00A0 and trims the text to "a".
        while (start > 0 && (static_cast<std::uint8_t>(text[start]) & 0xC0) == 0x80 && end - start < 4)
            --start;
        Decoded d = decode_one(text, start);
        // Stopping when the decoded sequence does not end exactly at end leaves stray continuation
        // bytes and anything invalid in place.
        if (!d.ok || start + d.length != end || !is_unicode_white_space(d.code_point)) break;
        end = start;
    }
    return text.substr(0, end);
}

std::string_view trim_white_space(std::string_view text) {
    return trim_end_white_space(trim_start_white_space(text));
}

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        // Example: U+00E9 becomes C3 A9.
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

std::size_t count_scalar_values(std::string_view text) {
    // Counts every byte that is not a continuation byte (10xxxxxx); this equals the scalar count
    // only for valid UTF-8.
    std::size_t n = 0;
    for (char c : text)
        n += (static_cast<std::uint8_t>(c) & 0xC0) != 0x80;
    return n;
}

} // namespace teskan
