#include "url/idna.h"

#include <memory>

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
