/*
 * Parses and compares URL hosts. A bracketed input becomes an IPv6 host, and the opaque style
 * checks forbidden code points and percent-encodes. The special style percent-decodes, converts to
 * ASCII, rejects forbidden domain characters, and reads a numeric ending as IPv4. The address
 * kinds keep their number for comparison as well as their serialised text.
 */
#include "url/host.h"

#include "url/host_parser.h"
#include "url/idna.h"
#include "url/ip_address.h"
#include "url/percent_encoding.h"

#include "base/utf8.h"

namespace teskan::url {
namespace {

using namespace std::string_view_literals;

// Code points that no host may hold.
constexpr EncodeSet forbidden_host_set = EncodeSet().with("\0\t\n\r #/:<>?@[\\]^|"sv);
// A domain may hold none of those, nor C0 controls, '%' or DEL.
constexpr EncodeSet forbidden_domain_set = [] {
    // Adds '%', DEL and, through the loop, 0x01 to 0x1F; NUL is already in the host set.
    EncodeSet s = forbidden_host_set.with("%\x7F");
    for (char c = 1; c < 0x20; ++c)
        s = s.with(std::string_view(&c, 1));
    return s;
}();

bool contains_any(std::string_view text, const EncodeSet& set) {
    for (char c : text)
        if (set.contains(static_cast<unsigned char>(c))) return true;
    return false;
}

Result<Host, ParseError> parse_opaque_host(std::string_view input) {
    if (contains_any(input, forbidden_host_set)) return Err(ParseError::InvalidDomainCharacter);
    if (input.empty()) return Host::empty();
    std::string encoded;
    // Bytes in c0_control_set are percent-encoded, and the rest are kept as written.
    append_percent_encoded(encoded, input, c0_control_set);
    return Host::opaque(std::move(encoded));
}

} // namespace

Host Host::domain(std::string ascii) {
    return Host(Kind::Domain, std::move(ascii));
}

Host Host::opaque(std::string encoded) {
    return Host(Kind::Opaque, std::move(encoded));
}

Host Host::from_ipv4(std::uint32_t address) {
    Host host(Kind::Ipv4, serialize_ipv4(address));
    host.m_ipv4 = address;
    return host;
}

Host Host::from_ipv6(const Ipv6Address& address) {
    Host host(Kind::Ipv6, "[" + serialize_ipv6(address) + "]");
    host.m_ipv6 = address;
    return host;
}

bool operator==(const Host& a, const Host& b) {
    if (a.m_kind != b.m_kind) return false;
    switch (a.m_kind) {
    case Host::Kind::Ipv4:
        return a.m_ipv4 == b.m_ipv4;
    case Host::Kind::Ipv6:
        return a.m_ipv6 == b.m_ipv6;
    default:
        return a.m_text == b.m_text;
    }
}

Result<Host, ParseError> parse_host(std::string_view input, HostStyle style) {
    if (!input.empty() && input.front() == '[') {
        // A lone "[" or a missing "]" is refused before parsing. For example, "[::1]" passes "::1"
        // to parse_ipv6.
        if (input.size() < 2 || input.back() != ']') return Err(ParseError::InvalidIpv6);
        auto address = parse_ipv6(input.substr(1, input.size() - 2));
        if (!address) return Err(ParseError::InvalidIpv6);
        return Host::from_ipv6(*address);
    }
    if (style == HostStyle::Opaque) return parse_opaque_host(input);

    std::string decoded;
    std::string_view domain = input;
    if (input.find('%') != std::string_view::npos) {
        decoded = percent_decode(input);
        // Invalid UTF-8 after decoding is replaced lossily rather than refused.
        if (!is_valid_utf8(decoded)) decoded = decode_utf8_lossy(decoded);
        domain = decoded;
    }
    auto ascii = domain_to_ascii(domain);
    if (!ascii) return Err(ascii.error());
    // domain_to_ascii leaves forbidden characters to this check, so it runs on its output.
    if (contains_any(*ascii, forbidden_domain_set)) return Err(ParseError::InvalidDomainCharacter);
    // When ends_in_a_number holds, the host must parse as IPv4 or is refused; it never falls back
    // to a domain.
    if (ends_in_a_number(*ascii)) {
        auto address = parse_ipv4(*ascii);
        if (!address) return Err(ParseError::InvalidIpv4);
        return Host::from_ipv4(*address);
    }
    return Host::domain(std::move(*ascii));
}

} // namespace teskan::url
