#include "url/idna.h"

#include <algorithm>
#include <memory>

#include "base/utf8.h"

#include <unicode/uidna.h>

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

} // namespace

Result<std::string, ParseError> domain_to_ascii(std::string_view domain) {
    // An ASCII domain is kept lower-cased even where ToASCII would refuse it (for example a
    // label "xn--" with bad Punycode), since sites with such names exist. For every other ASCII
    // domain ToASCII does nothing but lower-case it, so ICU is not needed at all. Forbidden
    // characters are the host parser's check.
    if (is_ascii(domain)) return ascii_lowercase(domain);

    const UIDNA* idna = uts46();
    std::string mapped = apply_newer_mappings(domain);
    domain = mapped;
    if (!idna || domain.size() > INT32_MAX) return Err(ParseError::InvalidDomain);
    std::string out(domain.size() < 64 ? 64 : domain.size() * 2, '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        UErrorCode status = U_ZERO_ERROR;
        UIDNAInfo info = UIDNA_INFO_INITIALIZER;
        std::int32_t length =
            uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<std::int32_t>(domain.size()), out.data(),
                                   static_cast<std::int32_t>(out.size()), &info, &status);
        if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
            out.assign(static_cast<std::size_t>(length), '\0');
            continue;
        }
        if (U_FAILURE(status) || (info.errors & ~ignored_errors) != 0 || length == 0)
            return Err(ParseError::InvalidDomain);
        out.resize(static_cast<std::size_t>(length));
        return out;
    }
    return Err(ParseError::InvalidDomain);
}

} // namespace teskan::url
