#pragma once
// The origin of a URL: a (scheme, host, port) tuple, or an opaque origin.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "url/host.h"

namespace teskan::url {

class Origin {
  public:
    static Origin tuple(std::string scheme, Host host, std::uint16_t port);
    // A new opaque origin, distinct from every other one made before or after. Copies of it share
    // its identity and so compare equal to it.
    static Origin opaque();

    bool is_opaque() const { return !m_host.has_value(); }
    // The tuple's parts; meaningless (empty, zero) for an opaque origin.
    std::string_view scheme() const { return m_scheme; }
    const std::optional<Host>& host() const { return m_host; }
    // Always a number: the URL's own port or the scheme's default.
    std::uint16_t port() const { return m_port; }

    // "scheme://host[:port]" with the default port left out; "null" when opaque.
    std::string serialize() const;

    friend bool operator==(const Origin& a, const Origin& b);

  private:
    Origin() = default;

    std::uint64_t m_opaque_id = 0; // 0 for a tuple
    std::string m_scheme;
    std::optional<Host> m_host;
    std::uint16_t m_port = 0;
};

} // namespace teskan::url
