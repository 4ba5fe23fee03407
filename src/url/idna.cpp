#include "url/idna.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>

#include "base/utf8.h"
#include "url/punycode.h"

#include <unicode/uidna.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>

namespace teskan::url {
namespace {

struct IdnaCloser {
    void operator()(UIDNA* idna) const noexcept { uidna_close(idna); }
};

// ICU's UTS #46 object is immutable once made, so one instance serves every thread.
const UIDNA* uts46() {
    static const std::unique_ptr<UIDNA, IdnaCloser> instance = [] {
        UErrorCode status = U_ZERO_ERROR;
        UIDNA* idna = uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ |
                                          UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_NONTRANSITIONAL_TO_UNICODE,
                                      &status);
        return std::unique_ptr<UIDNA, IdnaCloser>(U_SUCCESS(status) ? idna : nullptr);
    }();
    return instance.get();
}

// Errors of the checks the URL Standard turns off (CheckHyphens, VerifyDnsLength).
constexpr std::uint32_t ignored_errors = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                         UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                         UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

// Code points whose UTS #46 status changed after the tables of ICU 72 (Unicode 15.0): newer
// tables map or ignore what ICU 72 refuses or maps otherwise. Applied before ICU; remove an entry
// once the ICU in use carries the change.
struct NewerMapping {
    char32_t from;
    char32_t to; // 0: ignored
};
constexpr NewerMapping newer_mappings[] = {
    {0x04C0, 0x04CF},  // CYRILLIC LETTER PALOCHKA
    {0x180E, 0},       // MONGOLIAN VOWEL SEPARATOR
    {0x1E9E, 0x00DF},  // LATIN CAPITAL LETTER SHARP S, no longer "ss"
    {0x206B, 0},       // ACTIVATE SYMMETRIC SWAPPING
    {0x2183, 0x2184},  // ROMAN NUMERAL REVERSED ONE HUNDRED
    {0x2F868, 0x36FC}, // CJK COMPATIBILITY IDEOGRAPH-2F868
};

// Rewrites the code points of newer_mappings; leaves everything else, malformed bytes included,
// for ICU to judge.
std::string apply_newer_mappings(std::string_view domain) {
    std::string out;
    out.reserve(domain.size());
    for (std::size_t i = 0; i < domain.size();) {
        auto lead = static_cast<unsigned char>(domain[i]);
        std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        if (i + length > domain.size()) length = domain.size() - i;
        std::string_view sequence = domain.substr(i, length);
        i += length;
        if (length >= 2 && is_valid_utf8(sequence)) {
            char32_t c = length == 2 ? (lead & 0x1F) : length == 3 ? (lead & 0x0F) : (lead & 0x07);
            for (std::size_t k = 1; k < length; ++k)
                c = (c << 6) | (static_cast<unsigned char>(sequence[k]) & 0x3F);
            auto* hit = std::find_if(std::begin(newer_mappings), std::end(newer_mappings),
                                     [c](const NewerMapping& m) { return m.from == c; });
            if (hit != std::end(newer_mappings)) {
                if (hit->to != 0) append_utf8(out, hit->to);
                continue;
            }
        }
        out.append(sequence);
    }
    return out;
}

bool is_ascii(std::string_view text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

std::string ascii_lowercase(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
    return out;
}

// ICU takes lengths as int32_t.
bool fits_icu(std::size_t length) {
    return length <= static_cast<std::size_t>(INT32_MAX);
}

std::optional<std::u16string> to_utf16(std::string_view utf8) {
    if (!fits_icu(utf8.size())) return std::nullopt;
    std::u16string out(utf8.size(), u'\0'); // never more UTF-16 units than UTF-8 bytes
    std::int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8(out.data(), static_cast<std::int32_t>(out.size()), &length, utf8.data(),
                  static_cast<std::int32_t>(utf8.size()), &status);
    if (U_FAILURE(status)) return std::nullopt;
    out.resize(static_cast<std::size_t>(length));
    return out;
}

// ICU owns the instance.
const UNormalizer2* uts46_mapping() {
    static const UNormalizer2* const instance = [] {
        UErrorCode status = U_ZERO_ERROR;
        const UNormalizer2* mapping = unorm2_getInstance(nullptr, "uts46", UNORM2_COMPOSE, &status);
        return U_SUCCESS(status) ? mapping : nullptr;
    }();
    return instance;
}

// The UTS #46 mapping and normalisation, the same ICU applies inside ToASCII; disallowed code
// points become U+FFFD, which ICU refuses later.
std::optional<std::u16string> map_domain(std::u16string_view domain) {
    const UNormalizer2* mapping = uts46_mapping();
    if (!mapping) return std::nullopt;
    std::u16string out(domain.size() + 16, u'\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        UErrorCode status = U_ZERO_ERROR;
        std::int32_t length =
            unorm2_normalize(mapping, domain.data(), static_cast<std::int32_t>(domain.size()), out.data(),
                             static_cast<std::int32_t>(out.size()), &status);
        if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
            out.assign(static_cast<std::size_t>(length), u'\0');
            continue;
        }
        if (U_FAILURE(status)) return std::nullopt;
        out.resize(static_cast<std::size_t>(length));
        return out;
    }
    return std::nullopt;
}

bool is_ace(std::u16string_view label) {
    return label.substr(0, 4) == u"xn--";
}

bool is_ascii(std::u16string_view label) {
    return std::all_of(label.begin(), label.end(), [](char16_t c) { return c < 0x80; });
}

void append_ascii(std::string& out, std::u16string_view ascii) {
    for (char16_t c : ascii)
        out += static_cast<char>(c);
}

std::u32string to_code_points(std::u16string_view utf16) {
    std::u32string out;
    out.reserve(utf16.size());
    for (std::size_t i = 0; i < utf16.size(); ++i) {
        char32_t c = utf16[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < utf16.size())
            c = 0x10000 + ((c - 0xD800) << 10) + (utf16[++i] - 0xDC00);
        out += c;
    }
    return out;
}

void append_utf16(std::u16string& out, std::u32string_view code_points) {
    for (char32_t c : code_points) {
        if (c < 0x10000) {
            out += static_cast<char16_t>(c);
        } else {
            out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        }
    }
}

// The Unicode form of a Punycode label, held to what ICU asks of one: "xn--" alone or a
// trailing '-' (an ASCII label written another way) fails, and the decoded label must come out
// of the mapping unchanged. Its other checks are those of every label, made later on the whole
// domain.
std::optional<std::u16string> decode_ace_label(std::u16string_view label) {
    if (label.size() == 4 || (label.size() > 5 && label.back() == u'-')) return std::nullopt;
    std::u16string_view encoded = label.substr(4);
    if (!is_ascii(encoded)) return std::nullopt;
    std::string ascii;
    append_ascii(ascii, encoded);
    auto code_points = punycode_decode(ascii);
    if (!code_points) return std::nullopt;
    std::u16string decoded;
    append_utf16(decoded, *code_points);
    if (!fits_icu(decoded.size())) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    const UNormalizer2* mapping = uts46_mapping();
    if (!mapping) return std::nullopt;
    bool unchanged =
        unorm2_isNormalized(mapping, decoded.data(), static_cast<std::int32_t>(decoded.size()), &status);
    if (U_FAILURE(status) || !unchanged) return std::nullopt;
    // ICU 72 accepts a label that decodes to "xn--..." (newer UTS #46 refuses it), but given it
    // in Unicode form would take it for Punycode once more. "xa--" meets every check it makes
    // exactly as "xn--" does: four ASCII characters, left-to-right or a separator, none joining.
    if (is_ace(decoded)) decoded[1] = u'a';
    return decoded;
}

// ICU's checks of a domain in Unicode form, Punycode labels already decoded: each label's
// validity, the joiner rules and the bidi rule, which spans labels. With no "xn--" label left
// its ToUnicode rewrites nothing, so the call costs time in proportion to the domain.
bool icu_accepts(std::u16string_view unicode) {
    const UIDNA* idna = uts46();
    if (!idna || !fits_icu(unicode.size())) return false;
    std::u16string out(unicode.size() + 16, u'\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        UErrorCode status = U_ZERO_ERROR;
        UIDNAInfo info = UIDNA_INFO_INITIALIZER;
        std::int32_t length =
            uidna_nameToUnicode(idna, unicode.data(), static_cast<std::int32_t>(unicode.size()), out.data(),
                                static_cast<std::int32_t>(out.size()), &info, &status);
        if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
            out.assign(static_cast<std::size_t>(length), u'\0');
            continue;
        }
        return U_SUCCESS(status) && (info.errors & ~ignored_errors) == 0;
    }
    return false;
}

// Calls f(label, first) for each label of a domain, in order.
template <class F> void for_each_label(std::u16string_view domain, F f) {
    for (std::size_t start = 0;;) {
        std::size_t dot = domain.find(u'.', start);
        f(domain.substr(start, dot == std::u16string_view::npos ? dot : dot - start), start == 0);
        if (dot == std::u16string_view::npos) return;
        start = dot + 1;
    }
}

} // namespace

// Works label by label around ICU rather than through its ToASCII, which refuses labels of more
// than 1,000 code points and moves the rest of the domain each time it rewrites a label: a
// domain of many labels took time in the square of its length. Here ICU only maps and checks,
// in a single pass each, and Punycode goes both ways in this module.
Result<std::string, ParseError> domain_to_ascii(std::string_view domain) {
    // An ASCII domain is kept lower-cased even where ToASCII would refuse it (for example a
    // label "xn--" with bad Punycode), since sites with such names exist. For every other ASCII
    // domain ToASCII does nothing but lower-case it, so ICU is not needed at all. Forbidden
    // characters are the host parser's check.
    if (is_ascii(domain)) return ascii_lowercase(domain);

    auto utf16 = to_utf16(apply_newer_mappings(domain));
    if (!utf16) return Err(ParseError::InvalidDomain);
    auto mapped = map_domain(*utf16);
    if (!mapped) return Err(ParseError::InvalidDomain);

    std::u16string unicode;
    unicode.reserve(mapped->size());
    bool decoded = true;
    for_each_label(*mapped, [&](std::u16string_view label, bool first) {
        if (!first) unicode += u'.';
        if (!is_ace(label)) {
            unicode += label;
            return;
        }
        auto unicode_label = decode_ace_label(label);
        if (unicode_label)
            unicode += *unicode_label;
        else
            decoded = false;
    });
    if (!decoded || !icu_accepts(unicode)) return Err(ParseError::InvalidDomain);

    // A Punycode label stays as it was written (lower-cased); any other label that is not ASCII
    // is encoded.
    std::string out;
    out.reserve(mapped->size());
    bool encoded = true;
    for_each_label(*mapped, [&](std::u16string_view label, bool first) {
        if (!first) out += '.';
        if (is_ace(label) || is_ascii(label)) {
            append_ascii(out, label);
            return;
        }
        auto punycode = punycode_encode(to_code_points(label));
        if (punycode) {
            out += "xn--";
            out += *punycode;
        } else {
            encoded = false;
        }
    });
    // Empty when the domain held nothing but code points the mapping ignores (U+00AD).
    if (!encoded || out.empty()) return Err(ParseError::InvalidDomain);
    return out;
}

} // namespace teskan::url
