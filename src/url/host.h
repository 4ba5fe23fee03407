#pragma once
// A URL's host: a domain, an IPv4 or IPv6 address, an opaque host or the empty host.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace teskan::url {

class Host {
  public:
    enum class Kind { Domain, Ipv4, Ipv6, Opaque, Empty };
    using Ipv6Address = std::array<std::uint16_t, 8>;

    // A domain must already be in its ASCII form (lower case, Punycode).
    static Host domain(std::string ascii);
    static Host opaque(std::string encoded);
    static Host empty() { return Host(Kind::Empty, {}); }
    static Host from_ipv4(std::uint32_t address);
    static Host from_ipv6(const Ipv6Address& address);

    Kind kind() const { return m_kind; }
    // The host as a URL writes it: IPv4 in dotted decimal, IPv6 compressed and in brackets.
    const std::string& serialization() const { return m_text; }
    // Meaningful only for the matching kind; zero otherwise.
    std::uint32_t ipv4_address() const { return m_ipv4; }
    const Ipv6Address& ipv6_address() const { return m_ipv6; }

    // Same kind and same value; addresses by number, names byte for byte.
    friend bool operator==(const Host& a, const Host& b);

  private:
    Host(Kind kind, std::string text) : m_kind(kind), m_text(std::move(text)) {}

    Kind m_kind;
    std::string m_text;
    std::uint32_t m_ipv4 = 0;
    Ipv6Address m_ipv6{};
};

} // namespace teskan::url
