#pragma once
// A URL parsed by the WHATWG URL Standard.
//
// A Url is immutable: it keeps its serialisation (href) and the place of each component in it, so
// every component getter is a view into href and costs nothing.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "url/host.h"
#include "url/origin.h"
#include "url/parse_error.h"

namespace teskan::url {

class Url {
  public:
    // Parses input (UTF-8; ill-formed bytes count as U+FFFD) against an optional base URL.
    static Result<Url, ParseError> parse(std::string_view input, const Url* base = nullptr);

    // The serialisation, fragment included.
    const std::string& href() const { return m_href; }

    // Components as the Standard's URL record holds them.
    std::string_view scheme() const { return view(0, m_scheme_end); }
    std::string_view username() const { return view(m_username_start, m_username_end); }
    std::string_view password() const { return view(m_password_start, m_password_end); }
    const std::optional<Host>& host() const { return m_host; }
    // The serialised host, or empty when there is none.
    std::string_view host_string() const { return view(m_host_start, m_host_end); }
    // Null when absent or equal to the scheme's default.
    std::optional<std::uint16_t> port() const { return m_port; }
    std::optional<std::uint16_t> port_or_known_default() const;
    // The serialised path: "/"-prefixed segments, or the opaque path itself.
    std::string_view path() const { return view(m_path_start, m_path_end); }
    std::optional<std::string_view> query() const;
    std::optional<std::string_view> fragment() const;
    bool has_opaque_path() const { return m_opaque_path; }
    bool is_special() const;
    bool includes_credentials() const {
        return m_username_end > m_username_start || m_password_end > m_password_start;
    }

    // The forms the URL interface of the web platform exposes.
    std::string_view protocol() const { return view(0, m_scheme_end + 1); }
    std::string_view hostname() const { return host_string(); }
    // Host and port: "host[:port]".
    std::string_view host_with_port() const { return view(m_host_start, m_port_end); }
    std::string_view pathname() const { return path(); }
    // "?query", or empty when the query is absent or empty; likewise hash() with "#".
    std::string_view search() const;
    std::string_view hash() const;

    Origin origin() const;

    friend bool operator==(const Url& a, const Url& b) { return a.m_href == b.m_href; }

  private:
    friend class Parser;
    Url() = default;

    std::string_view view(std::uint32_t start, std::uint32_t end) const {
        return std::string_view(m_href).substr(start, end - start);
    }

    static constexpr std::uint32_t absent = UINT32_MAX;

    std::string m_href;
    std::uint32_t m_scheme_end = 0; // the ':'
    std::uint32_t m_username_start = 0, m_username_end = 0;
    std::uint32_t m_password_start = 0, m_password_end = 0;
    std::uint32_t m_host_start = 0, m_host_end = 0;
    std::uint32_t m_port_end = 0; // end of ":port", or m_host_end
    std::uint32_t m_path_start = 0, m_path_end = 0;
    std::uint32_t m_query_start = absent;    // the '?'
    std::uint32_t m_fragment_start = absent; // the '#'
    std::optional<Host> m_host;
    std::optional<std::uint16_t> m_port;
    bool m_opaque_path = false;
};

} // namespace teskan::url
