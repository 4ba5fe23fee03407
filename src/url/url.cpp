/*
 * Implements the out-of-line parts of Url, and the text for each ParseError. Every getter slices
 * href through view() at offsets the parser stored, so none of them allocates. A query or fragment
 * is absent when its start holds the absent sentinel; otherwise it starts at its '?' or '#', which
 * each getter either skips or keeps. Only origin() may parse again, and only for blob URLs.
 */
#include "url/url.h"

#include "url/scheme.h"

namespace teskan::url {

// Any value outside the listed enumerators falls through to the generic message after the switch.
std::string_view describe(ParseError error) {
    switch (error) {
    case ParseError::EmptyHost:
        return "empty host";
    case ParseError::InvalidDomain:
        return "invalid international domain name";
    case ParseError::InvalidPort:
        return "invalid port number";
    case ParseError::InvalidIpv4:
        return "invalid IPv4 address";
    case ParseError::InvalidIpv6:
        return "invalid IPv6 address";
    case ParseError::InvalidDomainCharacter:
        return "invalid domain character";
    case ParseError::RelativeWithoutBase:
        return "relative URL without a base";
    case ParseError::RelativeWithOpaqueBase:
        return "relative URL with a cannot-be-a-base base";
    case ParseError::TooLong:
        return "URLs more than 4 GB are not supported";
    }
    return "invalid URL";
}

// m_port is null both when no port was given and when the port equals the scheme's default, so
// this falls back to default_port(), which is itself null for a scheme without one.
std::optional<std::uint16_t> Url::port_or_known_default() const {
    return m_port ? m_port : default_port(scheme());
}

std::optional<std::string_view> Url::query() const {
    if (m_query_start == absent) return std::nullopt;
    return view(m_query_start + 1,
                m_fragment_start == absent ? static_cast<std::uint32_t>(m_href.size()) : m_fragment_start);
}

std::optional<std::string_view> Url::fragment() const {
    if (m_fragment_start == absent) return std::nullopt;
    return view(m_fragment_start + 1, static_cast<std::uint32_t>(m_href.size()));
}

bool Url::is_special() const {
    return is_special_scheme(scheme());
}

std::string_view Url::search() const {
    auto q = query();
    if (!q || q->empty()) return {};
    // Keeps the '?': in the same example this is view(9, 11) = "?x".
    return view(m_query_start, m_query_start + 1 + static_cast<std::uint32_t>(q->size()));
}

std::string_view Url::hash() const {
    auto f = fragment();
    if (!f || f->empty()) return {};
    return view(m_fragment_start, static_cast<std::uint32_t>(m_href.size()));
}

Origin Url::origin() const {
    std::string_view s = scheme();
    if (s == "blob") {
        // A blob URL made by a page of a web origin carries that origin in its path.
        auto inner = parse(path());
        // A file: inner URL passes this test, but its own origin() is opaque.
        if (inner && (inner->scheme() == "http" || inner->scheme() == "https" || inner->scheme() == "file"))
            return inner->origin();
        return Origin::opaque();
    }
    if (s == "http" || s == "https" || s == "ws" || s == "wss" || s == "ftp")
        return Origin::tuple(std::string(s), *m_host, *port_or_known_default());
    // file: and every non-special scheme.
    return Origin::opaque();
}

} // namespace teskan::url
