// The basic URL parser: one pass over the input, one state per step of the Standard's machine.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/utf8.h"
#include "url/host_parser.h"
#include "url/percent_encoding.h"
#include "url/scheme.h"
#include "url/url.h"

namespace teskan::url {
namespace {

enum class State {
    SchemeStart,
    Scheme,
    NoScheme,
    SpecialRelativeOrAuthority,
    PathOrAuthority,
    Relative,
    RelativeSlash,
    SpecialAuthoritySlashes,
    SpecialAuthorityIgnoreSlashes,
    Authority,
    Host,
    Port,
    File,
    FileSlash,
    FileHost,
    PathStart,
    Path,
    OpaquePath,
    Query,
    Fragment,
};

constexpr int eof = -1;
constexpr std::uint64_t max_url_length = std::uint64_t{1} << 32;

// Bytes that end a run of ordinary input in a state; the state handles them one at a time.
constexpr EncodeSet authority_stops = EncodeSet().with("@/?#");
constexpr EncodeSet special_authority_stops = authority_stops.with("\\");
constexpr EncodeSet host_stops = EncodeSet().with(":/?#[]");
constexpr EncodeSet special_host_stops = host_stops.with("\\");
constexpr EncodeSet path_stops = EncodeSet().with("/?#");
constexpr EncodeSet special_path_stops = path_stops.with("\\");
constexpr EncodeSet opaque_path_stops = EncodeSet().with("?# ");

std::size_t find_stop(std::string_view text, std::size_t from, const EncodeSet& stops) {
    while (from < text.size() && !stops.contains(static_cast<unsigned char>(text[from])))
        ++from;
    return from;
}

bool is_alpha(int c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_digit(int c) {
    return c >= '0' && c <= '9';
}
char to_lower(int c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
}

bool is_windows_drive_letter(std::string_view s) {
    return s.size() == 2 && is_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}
bool is_normalized_windows_drive_letter(std::string_view s) {
    return s.size() == 2 && is_alpha(s[0]) && s[1] == ':';
}
bool starts_with_windows_drive_letter(std::string_view s) {
    if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
    return s.size() == 2 || s[2] == '/' || s[2] == '\\' || s[2] == '?' || s[2] == '#';
}

bool iequals(std::string_view a, std::string_view lower) {
    if (a.size() != lower.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (to_lower(a[i]) != lower[i]) return false;
    return true;
}
bool is_single_dot(std::string_view s) {
    return s == "." || iequals(s, "%2e");
}
bool is_double_dot(std::string_view s) {
    return s == ".." || iequals(s, ".%2e") || iequals(s, "%2e.") || iequals(s, "%2e%2e");
}

// The URL record while it is being built. A list path is kept serialised: each segment with a
// leading '/', so "" is the empty list and "/" the list of one empty segment.
struct Record {
    std::string scheme;
    std::string username;
    std::string password;
    std::optional<Host> host;
    std::optional<std::uint16_t> port;
    std::string path;
    bool opaque_path = false;
    std::optional<std::string> query;
    std::optional<std::string> fragment;

    std::string_view first_segment() const {
        std::string_view p = path;
        return p.substr(1, p.find('/', 1) - 1);
    }
    bool has_one_segment() const { return !path.empty() && path.find('/', 1) == std::string::npos; }
    void append_segment(std::string_view segment) {
        path += '/';
        path += segment;
    }
    void shorten_path() {
        // A file URL keeps its drive letter: "file:///C:/.." stays at "/C:".
        if (scheme == "file" && has_one_segment() && is_normalized_windows_drive_letter(first_segment()))
            return;
        auto slash = path.rfind('/');
        if (slash != std::string::npos) path.erase(slash);
    }
};

} // namespace

class Parser {
  public:
    Parser(std::string_view input, const Url* base) : m_input(input), m_base(base) {}

    Result<Url, ParseError> run();

  private:
    Result<void, ParseError> step(int c);
    Url finish();
    bool special() const { return m_special; }
    void set_scheme(std::string scheme) {
        m_record.scheme = std::move(scheme);
        m_special = is_special_scheme(m_record.scheme);
    }
    void copy_base_authority() {
        m_record.username = m_base->username();
        m_record.password = m_base->password();
        m_record.host = m_base->host();
        m_record.port = m_base->port();
    }
    std::optional<std::string> base_query() const {
        auto q = m_base->query();
        return q ? std::optional<std::string>(*q) : std::nullopt;
    }
    std::string_view rest() const { return m_in.substr(static_cast<std::size_t>(m_pointer)); }
    int next() const {
        auto i = static_cast<std::size_t>(m_pointer + 1);
        return i < m_in.size() ? static_cast<unsigned char>(m_in[i]) : eof;
    }
    // Takes the run of bytes from the current one up to the next stop (or the end) in one step,
    // leaving the pointer on the run's last byte.
    std::string_view take_run(const EncodeSet& stops) {
        auto start = static_cast<std::size_t>(m_pointer);
        auto end = find_stop(m_in, start + 1, stops);
        m_pointer = static_cast<std::ptrdiff_t>(end) - 1;
        return m_in.substr(start, end - start);
    }
    void start_query() {
        m_record.query.emplace();
        m_state = State::Query;
    }
    void start_fragment() {
        m_record.fragment.emplace();
        m_state = State::Fragment;
    }

    std::string_view m_input;
    std::string m_owned; // the input after clean-up, when it had to change
    std::string_view m_in;
    const Url* m_base;
    Record m_record;
    bool m_special = false;
    State m_state = State::SchemeStart;
    std::ptrdiff_t m_pointer = 0;
    std::string m_buffer;
    bool m_at_sign_seen = false;
    bool m_inside_brackets = false;
    bool m_password_token_seen = false;
    std::uint32_t m_port_value = 0;
    bool m_port_digits = false;
};

Result<Url, ParseError> Parser::run() {
    if (m_input.size() >= max_url_length) return Err(ParseError::TooLong);
    std::string_view in = m_input;
    if (!is_valid_utf8(in)) {
        m_owned = decode_utf8_lossy(in);
        in = m_owned;
    }
    auto c0_or_space = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
    while (!in.empty() && c0_or_space(in.front()))
        in.remove_prefix(1);
    while (!in.empty() && c0_or_space(in.back()))
        in.remove_suffix(1);
    auto tab_or_newline = [](char c) { return c == '\t' || c == '\n' || c == '\r'; };
    if (std::any_of(in.begin(), in.end(), tab_or_newline)) {
        std::string stripped;
        stripped.reserve(in.size());
        for (char c : in)
            if (!tab_or_newline(c)) stripped += c;
        m_owned = std::move(stripped);
        in = m_owned;
    }
    m_in = in;

    const auto size = static_cast<std::ptrdiff_t>(m_in.size());
    for (m_pointer = 0;; ++m_pointer) {
        int c =
            m_pointer < size ? static_cast<unsigned char>(m_in[static_cast<std::size_t>(m_pointer)]) : eof;
        auto stepped = step(c);
        if (!stepped) return Err(stepped.error());
        if (m_pointer >= size) break;
    }
    // Refuse before building a serialisation of 4 GiB; the exact length is checked after.
    const Record& r = m_record;
    std::uint64_t parts = r.scheme.size() + r.username.size() + r.password.size() + r.path.size() +
                          (r.host ? r.host->serialization().size() : 0) + (r.query ? r.query->size() : 0) +
                          (r.fragment ? r.fragment->size() : 0);
    if (parts >= max_url_length) return Err(ParseError::TooLong);
    Url url = finish();
    if (url.m_href.size() >= max_url_length) return Err(ParseError::TooLong);
    return url;
}

Result<void, ParseError> Parser::step(int c) {
    Record& url = m_record;
    switch (m_state) {
    case State::SchemeStart:
        if (is_alpha(c)) {
            m_buffer += to_lower(c);
            m_state = State::Scheme;
        } else {
            m_state = State::NoScheme;
            --m_pointer;
        }
        break;

    case State::Scheme:
        if (is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.') {
            m_buffer += to_lower(c);
        } else if (c == ':') {
            set_scheme(std::move(m_buffer));
            m_buffer.clear();
            if (url.scheme == "file") {
                m_state = State::File;
            } else if (special() && m_base && m_base->scheme() == url.scheme) {
                m_state = State::SpecialRelativeOrAuthority;
            } else if (special()) {
                m_state = State::SpecialAuthoritySlashes;
            } else if (next() == '/') {
                m_state = State::PathOrAuthority;
                ++m_pointer;
            } else {
                url.opaque_path = true;
                m_state = State::OpaquePath;
            }
        } else {
            // Not a scheme after all: read the whole input again as a relative URL.
            m_buffer.clear();
            m_state = State::NoScheme;
            m_pointer = -1;
        }
        break;

    case State::NoScheme:
        if (!m_base) return Err(ParseError::RelativeWithoutBase);
        if (m_base->has_opaque_path() && c != '#') return Err(ParseError::RelativeWithOpaqueBase);
        if (m_base->has_opaque_path()) {
            set_scheme(std::string(m_base->scheme()));
            url.path = m_base->path();
            url.opaque_path = true;
            url.query = base_query();
            start_fragment();
        } else if (m_base->scheme() != "file") {
            m_state = State::Relative;
            --m_pointer;
        } else {
            m_state = State::File;
            --m_pointer;
        }
        break;

    case State::SpecialRelativeOrAuthority:
        if (c == '/' && next() == '/') {
            m_state = State::SpecialAuthorityIgnoreSlashes;
            ++m_pointer;
        } else {
            m_state = State::Relative;
            --m_pointer;
        }
        break;

    case State::PathOrAuthority:
        if (c == '/') {
            m_state = State::Authority;
        } else {
            m_state = State::Path;
            --m_pointer;
        }
        break;

    case State::Relative:
        set_scheme(std::string(m_base->scheme()));
        if (c == '/' || (special() && c == '\\')) {
            m_state = State::RelativeSlash;
        } else {
            copy_base_authority();
            url.path = m_base->path();
            url.query = base_query();
            if (c == '?') {
                start_query();
            } else if (c == '#') {
                start_fragment();
            } else if (c != eof) {
                url.query.reset();
                url.shorten_path();
                m_state = State::Path;
                --m_pointer;
            }
        }
        break;

    case State::RelativeSlash:
        if (special() && (c == '/' || c == '\\')) {
            m_state = State::SpecialAuthorityIgnoreSlashes;
        } else if (c == '/') {
            m_state = State::Authority;
        } else {
            copy_base_authority();
            m_state = State::Path;
            --m_pointer;
        }
        break;

    case State::SpecialAuthoritySlashes:
        m_state = State::SpecialAuthorityIgnoreSlashes;
        if (c == '/' && next() == '/')
            ++m_pointer;
        else
            --m_pointer;
        break;

    case State::SpecialAuthorityIgnoreSlashes:
        if (c != '/' && c != '\\') {
            m_state = State::Authority;
            --m_pointer;
        }
        break;

    case State::Authority:
        if (c == '@') {
            // Only the last '@' ends the credentials; earlier ones belong to them.
            std::string& first = m_password_token_seen ? url.password : url.username;
            if (m_at_sign_seen) first += "%40";
            m_at_sign_seen = true;
            for (char byte : m_buffer) {
                if (byte == ':' && !m_password_token_seen) {
                    m_password_token_seen = true;
                    continue;
                }
                append_percent_encoded(m_password_token_seen ? url.password : url.username,
                                       static_cast<unsigned char>(byte), userinfo_set);
            }
            m_buffer.clear();
        } else if (c == eof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
            if (m_at_sign_seen && m_buffer.empty()) return Err(ParseError::EmptyHost);
            m_pointer -= static_cast<std::ptrdiff_t>(m_buffer.size()) + 1;
            m_buffer.clear();
            m_state = State::Host;
        } else {
            m_buffer += take_run(special() ? special_authority_stops : authority_stops);
        }
        break;

    case State::Host:
        if (c == ':' && !m_inside_brackets) {
            if (m_buffer.empty()) return Err(ParseError::EmptyHost);
            auto host = parse_host(m_buffer, special() ? HostStyle::Special : HostStyle::Opaque);
            if (!host) return Err(host.error());
            url.host = std::move(*host);
            m_buffer.clear();
            m_state = State::Port;
        } else if (c == eof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
            --m_pointer;
            if (special() && m_buffer.empty()) return Err(ParseError::EmptyHost);
            auto host = parse_host(m_buffer, special() ? HostStyle::Special : HostStyle::Opaque);
            if (!host) return Err(host.error());
            url.host = std::move(*host);
            m_buffer.clear();
            m_state = State::PathStart;
        } else {
            if (c == '[') m_inside_brackets = true;
            if (c == ']') m_inside_brackets = false;
            m_buffer += take_run(special() ? special_host_stops : host_stops);
        }
        break;

    case State::Port:
        if (is_digit(c)) {
            // Saturate: any value past 65535 fails below, however long the digits run.
            m_port_value =
                std::min<std::uint32_t>(m_port_value * 10 + static_cast<std::uint32_t>(c - '0'), 65536);
            m_port_digits = true;
        } else if (c == eof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
            if (m_port_digits) {
                if (m_port_value > 65535) return Err(ParseError::InvalidPort);
                auto port = static_cast<std::uint16_t>(m_port_value);
                if (default_port(url.scheme) == port)
                    url.port.reset();
                else
                    url.port = port;
            }
            m_state = State::PathStart;
            --m_pointer;
        } else {
            return Err(ParseError::InvalidPort);
        }
        break;

    case State::File:
        set_scheme("file");
        url.host = Host::empty();
        if (c == '/' || c == '\\') {
            m_state = State::FileSlash;
        } else if (m_base && m_base->scheme() == "file") {
            url.host = m_base->host();
            url.path = m_base->path();
            url.query = base_query();
            if (c == '?') {
                start_query();
            } else if (c == '#') {
                start_fragment();
            } else if (c != eof) {
                url.query.reset();
                if (!starts_with_windows_drive_letter(rest()))
                    url.shorten_path();
                else
                    url.path.clear();
                m_state = State::Path;
                --m_pointer;
            }
        } else {
            m_state = State::Path;
            --m_pointer;
        }
        break;

    case State::FileSlash:
        if (c == '/' || c == '\\') {
            m_state = State::FileHost;
        } else {
            if (m_base && m_base->scheme() == "file") {
                url.host = m_base->host();
                std::string_view base_path = m_base->path();
                if (!starts_with_windows_drive_letter(rest()) && !base_path.empty()) {
                    std::string_view first = base_path.substr(1, base_path.find('/', 1) - 1);
                    if (is_normalized_windows_drive_letter(first)) url.append_segment(first);
                }
            }
            m_state = State::Path;
            --m_pointer;
        }
        break;

    case State::FileHost:
        if (c == eof || c == '/' || c == '\\' || c == '?' || c == '#') {
            --m_pointer;
            if (is_windows_drive_letter(m_buffer)) {
                // "file://C:/" names a drive, not a host; the buffer goes on as the first segment.
                m_state = State::Path;
            } else if (m_buffer.empty()) {
                url.host = Host::empty();
                m_state = State::PathStart;
            } else {
                auto host = parse_host(m_buffer, HostStyle::Special);
                if (!host) return Err(host.error());
                if (host->kind() == Host::Kind::Domain && host->serialization() == "localhost")
                    url.host = Host::empty();
                else
                    url.host = std::move(*host);
                m_buffer.clear();
                m_state = State::PathStart;
            }
        } else {
            m_buffer += static_cast<char>(c);
        }
        break;

    case State::PathStart:
        if (special()) {
            m_state = State::Path;
            if (c != '/' && c != '\\') --m_pointer;
        } else if (c == '?') {
            start_query();
        } else if (c == '#') {
            start_fragment();
        } else if (c != eof) {
            m_state = State::Path;
            if (c != '/') --m_pointer;
        }
        break;

    case State::Path: {
        bool slash = c == '/' || (special() && c == '\\');
        if (c == eof || slash || c == '?' || c == '#') {
            if (is_double_dot(m_buffer)) {
                url.shorten_path();
                if (!slash) url.append_segment("");
            } else if (is_single_dot(m_buffer)) {
                if (!slash) url.append_segment("");
            } else {
                if (url.scheme == "file" && url.path.empty() && is_windows_drive_letter(m_buffer))
                    m_buffer[1] = ':';
                url.append_segment(m_buffer);
            }
            m_buffer.clear();
            if (c == '?') start_query();
            if (c == '#') start_fragment();
        } else {
            append_percent_encoded(m_buffer, take_run(special() ? special_path_stops : path_stops), path_set);
        }
        break;
    }

    case State::OpaquePath:
        if (c == '?') {
            start_query();
        } else if (c == '#') {
            start_fragment();
        } else if (c == ' ') {
            // A space right before the query or fragment is escaped so that it survives the
            // removal of trailing spaces when either is taken away.
            int n = next();
            url.path += n == '?' || n == '#' ? "%20" : " ";
        } else if (c != eof) {
            append_percent_encoded(url.path, take_run(opaque_path_stops), c0_control_set);
        }
        break;

    case State::Query: {
        // The rest of the query in one go, up to the fragment or the end.
        auto start = static_cast<std::size_t>(m_pointer);
        auto end = std::min(m_in.find('#', start), m_in.size());
        append_percent_encoded(*url.query, m_in.substr(start, end - start),
                               special() ? special_query_set : query_set);
        m_pointer = static_cast<std::ptrdiff_t>(end);
        if (end < m_in.size()) start_fragment();
        break;
    }

    case State::Fragment: {
        auto start = static_cast<std::size_t>(m_pointer);
        append_percent_encoded(*url.fragment, m_in.substr(std::min(start, m_in.size())), fragment_set);
        m_pointer = static_cast<std::ptrdiff_t>(m_in.size());
        break;
    }
    }
    return {};
}

Url Parser::finish() {
    Record& r = m_record;
    Url url;
    std::string& href = url.m_href;
    auto here = [&] { return static_cast<std::uint32_t>(href.size()); };
    href.reserve(r.scheme.size() + r.username.size() + r.password.size() + r.path.size() +
                 (r.host ? r.host->serialization().size() : 0) + (r.query ? r.query->size() : 0) +
                 (r.fragment ? r.fragment->size() : 0) + 16);

    href += r.scheme;
    url.m_scheme_end = here();
    href += ':';
    if (r.host) {
        href += "//";
        url.m_username_start = here();
        href += r.username;
        url.m_username_end = url.m_password_start = url.m_password_end = here();
        if (!r.password.empty()) {
            href += ':';
            url.m_password_start = here();
            href += r.password;
            url.m_password_end = here();
        }
        if (!r.username.empty() || !r.password.empty()) href += '@';
        url.m_host_start = here();
        href += r.host->serialization();
        url.m_host_end = url.m_port_end = here();
        if (r.port) {
            href += ':';
            href += std::to_string(*r.port);
            url.m_port_end = here();
        }
    } else {
        url.m_username_start = url.m_username_end = url.m_password_start = url.m_password_end = here();
        url.m_host_start = url.m_host_end = url.m_port_end = here();
        // Without it, a path starting with an empty segment would read as an authority.
        if (!r.opaque_path && r.path.size() > 1 && r.path[1] == '/') href += "/.";
    }
    url.m_path_start = here();
    href += r.path;
    url.m_path_end = here();
    if (r.query) {
        url.m_query_start = here();
        href += '?';
        href += *r.query;
    }
    if (r.fragment) {
        url.m_fragment_start = here();
        href += '#';
        href += *r.fragment;
    }
    url.m_host = std::move(r.host);
    url.m_port = r.port;
    url.m_opaque_path = r.opaque_path;
    return url;
}

Result<Url, ParseError> Url::parse(std::string_view input, const Url* base) {
    return Parser(input, base).run();
}

} // namespace teskan::url
