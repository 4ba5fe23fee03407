// The basic URL parser, https://url.spec.whatwg.org/#concept-basic-url-parser: one pass over the
// input, one function per state of the Standard's machine. Each function opens with its state's
// link and follows its steps, numbered as the Standard numbers them. This parser has no state
// override (the URL API's setters) and no legacy encoding, so the steps for those are left out
// and the numbers skip them; validation errors that do not fail are not reported. Where a state
// takes a whole run of ordinary bytes in one step, rather than a code point at a time, its
// function says so.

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
    Result<void, ParseError> scheme_start_state(int c);
    Result<void, ParseError> scheme_state(int c);
    Result<void, ParseError> no_scheme_state(int c);
    Result<void, ParseError> special_relative_or_authority_state(int c);
    Result<void, ParseError> path_or_authority_state(int c);
    Result<void, ParseError> relative_state(int c);
    Result<void, ParseError> relative_slash_state(int c);
    Result<void, ParseError> special_authority_slashes_state(int c);
    Result<void, ParseError> special_authority_ignore_slashes_state(int c);
    Result<void, ParseError> authority_state(int c);
    Result<void, ParseError> host_state(int c);
    Result<void, ParseError> port_state(int c);
    Result<void, ParseError> file_state(int c);
    Result<void, ParseError> file_slash_state(int c);
    Result<void, ParseError> file_host_state(int c);
    Result<void, ParseError> path_start_state(int c);
    Result<void, ParseError> path_state(int c);
    Result<void, ParseError> opaque_path_state(int c);
    Result<void, ParseError> query_state(int c);
    Result<void, ParseError> fragment_state(int c);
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
    // 1. Remove any leading and trailing C0 control or space from input.
    auto c0_or_space = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
    while (!in.empty() && c0_or_space(in.front()))
        in.remove_prefix(1);
    while (!in.empty() && c0_or_space(in.back()))
        in.remove_suffix(1);
    // 3. Remove all ASCII tab or newline from input.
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

    // 9. Keep running the state machine. If after a run pointer points to the EOF code point, go
    //    to the next step; otherwise, increase pointer by 1 and continue.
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

// One run of the state machine: the state at hand, on c.
Result<void, ParseError> Parser::step(int c) {
    switch (m_state) {
    case State::SchemeStart:
        return scheme_start_state(c);
    case State::Scheme:
        return scheme_state(c);
    case State::NoScheme:
        return no_scheme_state(c);
    case State::SpecialRelativeOrAuthority:
        return special_relative_or_authority_state(c);
    case State::PathOrAuthority:
        return path_or_authority_state(c);
    case State::Relative:
        return relative_state(c);
    case State::RelativeSlash:
        return relative_slash_state(c);
    case State::SpecialAuthoritySlashes:
        return special_authority_slashes_state(c);
    case State::SpecialAuthorityIgnoreSlashes:
        return special_authority_ignore_slashes_state(c);
    case State::Authority:
        return authority_state(c);
    case State::Host:
        return host_state(c);
    case State::Port:
        return port_state(c);
    case State::File:
        return file_state(c);
    case State::FileSlash:
        return file_slash_state(c);
    case State::FileHost:
        return file_host_state(c);
    case State::PathStart:
        return path_start_state(c);
    case State::Path:
        return path_state(c);
    case State::OpaquePath:
        return opaque_path_state(c);
    case State::Query:
        return query_state(c);
    case State::Fragment:
        return fragment_state(c);
    }
    return {};
}

// https://url.spec.whatwg.org/#scheme-start-state
Result<void, ParseError> Parser::scheme_start_state(int c) {
    // 1. If c is an ASCII alpha, append c, lowercased, to buffer, and set state to scheme state.
    if (is_alpha(c)) {
        m_buffer += to_lower(c);
        m_state = State::Scheme;
    }
    // 2. Otherwise, set state to no scheme state and decrease pointer by 1.
    else {
        m_state = State::NoScheme;
        --m_pointer;
    }
    return {};
}

// https://url.spec.whatwg.org/#scheme-state
Result<void, ParseError> Parser::scheme_state(int c) {
    Record& url = m_record;
    // 1. If c is an ASCII alphanumeric, "+", "-" or ".", append c, lowercased, to buffer.
    if (is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.') {
        m_buffer += to_lower(c);
    }
    // 2. Otherwise, if c is ":":
    else if (c == ':') {
        // 2. Set url's scheme to buffer.
        // 4. Set buffer to the empty string.
        set_scheme(std::move(m_buffer));
        m_buffer.clear();
        // 5. If url's scheme is "file", set state to file state.
        if (url.scheme == "file") {
            m_state = State::File;
        }
        // 6. Otherwise, if url is special and base's scheme is url's scheme, set state to special
        //    relative or authority state.
        else if (special() && m_base && m_base->scheme() == url.scheme) {
            m_state = State::SpecialRelativeOrAuthority;
        }
        // 7. Otherwise, if url is special, set state to special authority slashes state.
        else if (special()) {
            m_state = State::SpecialAuthoritySlashes;
        }
        // 8. Otherwise, if remaining starts with "/", set state to path or authority state and
        //    increase pointer by 1.
        else if (next() == '/') {
            m_state = State::PathOrAuthority;
            ++m_pointer;
        }
        // 9. Otherwise, set url's path to the empty string (an opaque path) and state to opaque
        //    path state.
        else {
            url.opaque_path = true;
            m_state = State::OpaquePath;
        }
    }
    // 3. Otherwise, set buffer to the empty string, state to no scheme state, and start over from
    //    the first code point in input: it was no scheme after all.
    else {
        m_buffer.clear();
        m_state = State::NoScheme;
        m_pointer = -1;
    }
    return {};
}

// https://url.spec.whatwg.org/#no-scheme-state
Result<void, ParseError> Parser::no_scheme_state(int c) {
    Record& url = m_record;
    // 1. If base is null, or base has an opaque path and c is not "#", return failure.
    if (!m_base) return Err(ParseError::RelativeWithoutBase);
    if (m_base->has_opaque_path() && c != '#') return Err(ParseError::RelativeWithOpaqueBase);
    // 2. Otherwise, if base has an opaque path and c is "#", take base's scheme, path and query,
    //    set url's fragment to the empty string and state to fragment state.
    if (m_base->has_opaque_path()) {
        set_scheme(std::string(m_base->scheme()));
        url.path = m_base->path();
        url.opaque_path = true;
        url.query = base_query();
        start_fragment();
    }
    // 3. Otherwise, if base's scheme is not "file", set state to relative state and decrease
    //    pointer by 1.
    else if (m_base->scheme() != "file") {
        m_state = State::Relative;
        --m_pointer;
    }
    // 4. Otherwise, set state to file state and decrease pointer by 1.
    else {
        m_state = State::File;
        --m_pointer;
    }
    return {};
}

// https://url.spec.whatwg.org/#special-relative-or-authority-state
Result<void, ParseError> Parser::special_relative_or_authority_state(int c) {
    // 1. If c is "/" and remaining starts with "/", set state to special authority ignore slashes
    //    state and increase pointer by 1.
    if (c == '/' && next() == '/') {
        m_state = State::SpecialAuthorityIgnoreSlashes;
        ++m_pointer;
    }
    // 2. Otherwise, set state to relative state and decrease pointer by 1.
    else {
        m_state = State::Relative;
        --m_pointer;
    }
    return {};
}

// https://url.spec.whatwg.org/#path-or-authority-state
Result<void, ParseError> Parser::path_or_authority_state(int c) {
    // 1. If c is "/", set state to authority state.
    if (c == '/') {
        m_state = State::Authority;
    }
    // 2. Otherwise, set state to path state, and decrease pointer by 1.
    else {
        m_state = State::Path;
        --m_pointer;
    }
    return {};
}

// https://url.spec.whatwg.org/#relative-state
Result<void, ParseError> Parser::relative_state(int c) {
    Record& url = m_record;
    // 2. Set url's scheme to base's scheme.
    set_scheme(std::string(m_base->scheme()));
    // 3. If c is "/", set state to relative slash state.
    // 4. Otherwise, if url is special and c is "\", set state to relative slash state.
    if (c == '/' || (special() && c == '\\')) {
        m_state = State::RelativeSlash;
    }
    // 5. Otherwise:
    else {
        // 1. Set url's username, password, host, port, path and query to base's.
        copy_base_authority();
        url.path = m_base->path();
        url.query = base_query();
        // 2. If c is "?", set url's query to the empty string, and state to query state.
        if (c == '?') {
            start_query();
        }
        // 3. Otherwise, if c is "#", set url's fragment to the empty string and state to
        //    fragment state.
        else if (c == '#') {
            start_fragment();
        }
        // 4. Otherwise, if c is not the EOF code point: set url's query to null, shorten url's
        //    path, set state to path state and decrease pointer by 1.
        else if (c != eof) {
            url.query.reset();
            url.shorten_path();
            m_state = State::Path;
            --m_pointer;
        }
    }
    return {};
}

// https://url.spec.whatwg.org/#relative-slash-state
Result<void, ParseError> Parser::relative_slash_state(int c) {
    // 1. If url is special and c is "/" or "\", set state to special authority ignore slashes
    //    state.
    if (special() && (c == '/' || c == '\\')) {
        m_state = State::SpecialAuthorityIgnoreSlashes;
    }
    // 2. Otherwise, if c is "/", set state to authority state.
    else if (c == '/') {
        m_state = State::Authority;
    }
    // 3. Otherwise, set url's username, password, host and port to base's, state to path state,
    //    and then, decrease pointer by 1.
    else {
        copy_base_authority();
        m_state = State::Path;
        --m_pointer;
    }
    return {};
}

// https://url.spec.whatwg.org/#special-authority-slashes-state
Result<void, ParseError> Parser::special_authority_slashes_state(int c) {
    m_state = State::SpecialAuthorityIgnoreSlashes;
    // 1. If c is "/" and remaining starts with "/", set state to special authority ignore slashes
    //    state and increase pointer by 1.
    if (c == '/' && next() == '/') ++m_pointer;
    // 2. Otherwise, set state to special authority ignore slashes state and decrease pointer by 1.
    else
        --m_pointer;
    return {};
}

// https://url.spec.whatwg.org/#special-authority-ignore-slashes-state
Result<void, ParseError> Parser::special_authority_ignore_slashes_state(int c) {
    // 1. If c is neither "/" nor "\", set state to authority state and decrease pointer by 1.
    // 2. Otherwise, a validation error only: the slash is skipped.
    if (c != '/' && c != '\\') {
        m_state = State::Authority;
        --m_pointer;
    }
    return {};
}

// https://url.spec.whatwg.org/#authority-state
Result<void, ParseError> Parser::authority_state(int c) {
    Record& url = m_record;
    // 1. If c is "@":
    if (c == '@') {
        // 2. If atSignSeen is true, prepend "%40" to buffer: written here straight into the
        //    component it would go to. Only the last '@' ends the credentials.
        std::string& first = m_password_token_seen ? url.password : url.username;
        if (m_at_sign_seen) first += "%40";
        // 3. Set atSignSeen to true.
        m_at_sign_seen = true;
        // 4. For each codePoint in buffer: the first ":" starts the password; every other code
        //    point goes, UTF-8 percent-encoded with the userinfo set, to the password once that
        //    has started and to the username before.
        for (char byte : m_buffer) {
            if (byte == ':' && !m_password_token_seen) {
                m_password_token_seen = true;
                continue;
            }
            append_percent_encoded(m_password_token_seen ? url.password : url.username,
                                   static_cast<unsigned char>(byte), userinfo_set);
        }
        // 5. Set buffer to the empty string.
        m_buffer.clear();
    }
    // 2. Otherwise, if c is the EOF code point, "/", "?" or "#", or url is special and c is "\":
    else if (c == eof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
        // 1. If atSignSeen is true and buffer is the empty string, return failure.
        if (m_at_sign_seen && m_buffer.empty()) return Err(ParseError::EmptyHost);
        // 2. Decrease pointer by buffer's length + 1, set buffer to the empty string, and set
        //    state to host state.
        m_pointer -= static_cast<std::ptrdiff_t>(m_buffer.size()) + 1;
        m_buffer.clear();
        m_state = State::Host;
    }
    // 3. Otherwise, append c to buffer; with it, the bytes up to the next one that matters here.
    else {
        m_buffer += take_run(special() ? special_authority_stops : authority_stops);
    }
    return {};
}

// https://url.spec.whatwg.org/#host-state
Result<void, ParseError> Parser::host_state(int c) {
    Record& url = m_record;
    // 2. If c is ":" and insideBrackets is false:
    if (c == ':' && !m_inside_brackets) {
        // 1. If buffer is the empty string, return failure.
        if (m_buffer.empty()) return Err(ParseError::EmptyHost);
        // 3. Let host be the result of host parsing buffer with url is not special.
        // 4. If host is failure, then return failure.
        auto host = parse_host(m_buffer, special() ? HostStyle::Special : HostStyle::Opaque);
        if (!host) return Err(host.error());
        // 5. Set url's host to host, buffer to the empty string, and state to port state.
        url.host = std::move(*host);
        m_buffer.clear();
        m_state = State::Port;
    }
    // 3. Otherwise, if c is the EOF code point, "/", "?" or "#", or url is special and c is "\",
    //    then decrease pointer by 1, and:
    else if (c == eof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
        --m_pointer;
        // 1. If url is special and buffer is the empty string, return failure.
        if (special() && m_buffer.empty()) return Err(ParseError::EmptyHost);
        // 3. Let host be the result of host parsing buffer with url is not special.
        // 4. If host is failure, then return failure.
        auto host = parse_host(m_buffer, special() ? HostStyle::Special : HostStyle::Opaque);
        if (!host) return Err(host.error());
        // 5. Set url's host to host, buffer to the empty string, and state to path start state.
        url.host = std::move(*host);
        m_buffer.clear();
        m_state = State::PathStart;
    }
    // 4. Otherwise: note an opening or closing bracket, and append c to buffer; with it, the
    //    bytes up to the next one that matters here (brackets among them).
    else {
        if (c == '[') m_inside_brackets = true;
        if (c == ']') m_inside_brackets = false;
        m_buffer += take_run(special() ? special_host_stops : host_stops);
    }
    return {};
}

// https://url.spec.whatwg.org/#port-state
Result<void, ParseError> Parser::port_state(int c) {
    Record& url = m_record;
    // 1. If c is an ASCII digit, append c to buffer: here its value, saturated so that any port
    //    past 65535 fails below however long the digits run.
    if (is_digit(c)) {
        m_port_value =
            std::min<std::uint32_t>(m_port_value * 10 + static_cast<std::uint32_t>(c - '0'), 65536);
        m_port_digits = true;
    }
    // 2. Otherwise, if c is the EOF code point, "/", "?" or "#", or url is special and c is "\":
    else if (c == eof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
        // 1. If buffer is not the empty string:
        if (m_port_digits) {
            // 2. If port is not a 16-bit unsigned integer, return failure.
            if (m_port_value > 65535) return Err(ParseError::InvalidPort);
            // 3. Set url's port to null, if port is url's scheme's default port; otherwise to
            //    port.
            auto port = static_cast<std::uint16_t>(m_port_value);
            if (default_port(url.scheme) == port)
                url.port.reset();
            else
                url.port = port;
        }
        // 3. Set state to path start state and decrease pointer by 1.
        m_state = State::PathStart;
        --m_pointer;
    }
    // 3. Otherwise, return failure.
    else {
        return Err(ParseError::InvalidPort);
    }
    return {};
}

// https://url.spec.whatwg.org/#file-state
Result<void, ParseError> Parser::file_state(int c) {
    Record& url = m_record;
    // 1. Set url's scheme to "file".
    // 2. Set url's host to the empty string.
    set_scheme("file");
    url.host = Host::empty();
    // 3. If c is "/" or "\", set state to file slash state.
    if (c == '/' || c == '\\') {
        m_state = State::FileSlash;
    }
    // 4. Otherwise, if base is non-null and base's scheme is "file":
    else if (m_base && m_base->scheme() == "file") {
        // 1. Set url's host, path and query to base's.
        url.host = m_base->host();
        url.path = m_base->path();
        url.query = base_query();
        // 2. If c is "?", set url's query to the empty string and state to query state.
        if (c == '?') {
            start_query();
        }
        // 3. Otherwise, if c is "#", set url's fragment to the empty string and state to
        //    fragment state.
        else if (c == '#') {
            start_fragment();
        }
        // 4. Otherwise, if c is not the EOF code point:
        else if (c != eof) {
            // 1. Set url's query to null.
            url.query.reset();
            // 2. If the rest of input from pointer does not start with a Windows drive letter,
            //    shorten url's path.
            // 3. Otherwise, set url's path to the empty list.
            if (!starts_with_windows_drive_letter(rest()))
                url.shorten_path();
            else
                url.path.clear();
            // 4. Set state to path state and decrease pointer by 1.
            m_state = State::Path;
            --m_pointer;
        }
    }
    // 5. Otherwise, set state to path state, and decrease pointer by 1.
    else {
        m_state = State::Path;
        --m_pointer;
    }
    return {};
}

// https://url.spec.whatwg.org/#file-slash-state
Result<void, ParseError> Parser::file_slash_state(int c) {
    Record& url = m_record;
    // 1. If c is "/" or "\", set state to file host state.
    if (c == '/' || c == '\\') {
        m_state = State::FileHost;
    }
    // 2. Otherwise:
    else {
        // 1. If base is non-null and base's scheme is "file":
        if (m_base && m_base->scheme() == "file") {
            // 1. Set url's host to base's host.
            url.host = m_base->host();
            // 2. If the rest of input from pointer does not start with a Windows drive letter
            //    and base's path[0] is a normalized Windows drive letter, append base's path[0]
            //    to url's path.
            std::string_view base_path = m_base->path();
            if (!starts_with_windows_drive_letter(rest()) && !base_path.empty()) {
                std::string_view first = base_path.substr(1, base_path.find('/', 1) - 1);
                if (is_normalized_windows_drive_letter(first)) url.append_segment(first);
            }
        }
        // 2. Set state to path state, and decrease pointer by 1.
        m_state = State::Path;
        --m_pointer;
    }
    return {};
}

// https://url.spec.whatwg.org/#file-host-state
Result<void, ParseError> Parser::file_host_state(int c) {
    Record& url = m_record;
    // 1. If c is the EOF code point, "/", "\", "?" or "#", then decrease pointer by 1 and:
    if (c == eof || c == '/' || c == '\\' || c == '?' || c == '#') {
        --m_pointer;
        // 1. If buffer is a Windows drive letter, set state to path state: "file://C:/" names a
        //    drive, not a host, and buffer goes on as the path's first segment.
        if (is_windows_drive_letter(m_buffer)) {
            m_state = State::Path;
        }
        // 2. Otherwise, if buffer is the empty string, set url's host to the empty string and
        //    state to path start state.
        else if (m_buffer.empty()) {
            url.host = Host::empty();
            m_state = State::PathStart;
        }
        // 3. Otherwise:
        else {
            // 1. Let host be the result of host parsing buffer with url is not special.
            // 2. If host is failure, then return failure.
            auto host = parse_host(m_buffer, HostStyle::Special);
            if (!host) return Err(host.error());
            // 3. If host is "localhost", then set host to the empty string.
            // 4. Set url's host to host.
            if (host->kind() == Host::Kind::Domain && host->serialization() == "localhost")
                url.host = Host::empty();
            else
                url.host = std::move(*host);
            // 6. Set buffer to the empty string and state to path start state.
            m_buffer.clear();
            m_state = State::PathStart;
        }
    }
    // 2. Otherwise, append c to buffer.
    else {
        m_buffer += static_cast<char>(c);
    }
    return {};
}

// https://url.spec.whatwg.org/#path-start-state
Result<void, ParseError> Parser::path_start_state(int c) {
    // 1. If url is special: set state to path state, and if c is neither "/" nor "\", decrease
    //    pointer by 1.
    if (special()) {
        m_state = State::Path;
        if (c != '/' && c != '\\') --m_pointer;
    }
    // 2. Otherwise, if c is "?", set url's query to the empty string and state to query state.
    else if (c == '?') {
        start_query();
    }
    // 3. Otherwise, if c is "#", set url's fragment to the empty string and state to fragment
    //    state.
    else if (c == '#') {
        start_fragment();
    }
    // 4. Otherwise, if c is not the EOF code point: set state to path state, and if c is not
    //    "/", decrease pointer by 1.
    else if (c != eof) {
        m_state = State::Path;
        if (c != '/') --m_pointer;
    }
    return {};
}

// https://url.spec.whatwg.org/#path-state
Result<void, ParseError> Parser::path_state(int c) {
    Record& url = m_record;
    bool slash = c == '/' || (special() && c == '\\');
    // 1. If c is the EOF code point or "/", or url is special and c is "\", or c is "?" or "#":
    if (c == eof || slash || c == '?' || c == '#') {
        // 2. If buffer is a double-dot URL path segment: shorten url's path, and then, unless c
        //    is a slash, append the empty string to url's path.
        if (is_double_dot(m_buffer)) {
            url.shorten_path();
            if (!slash) url.append_segment("");
        }
        // 3. Otherwise, if buffer is a single-dot URL path segment and c is not a slash, append
        //    the empty string to url's path.
        else if (is_single_dot(m_buffer)) {
            if (!slash) url.append_segment("");
        }
        // 4. Otherwise, if buffer is not a single-dot URL path segment:
        else {
            // 1. If url's scheme is "file", url's path is empty, and buffer is a Windows drive
            //    letter, then replace the second code point in buffer with ":".
            if (url.scheme == "file" && url.path.empty() && is_windows_drive_letter(m_buffer))
                m_buffer[1] = ':';
            // 2. Append buffer to url's path.
            url.append_segment(m_buffer);
        }
        // 5. Set buffer to the empty string.
        m_buffer.clear();
        // 6. If c is "?", then set url's query to the empty string and state to query state.
        if (c == '?') start_query();
        // 7. If c is "#", then set url's fragment to the empty string and state to fragment state.
        if (c == '#') start_fragment();
    }
    // 2. Otherwise, UTF-8 percent-encode c using the path percent-encode set and append the
    //    result to buffer; with c, the bytes up to the next one that matters here.
    else {
        append_percent_encoded(m_buffer, take_run(special() ? special_path_stops : path_stops), path_set);
    }
    return {};
}

// https://url.spec.whatwg.org/#cannot-be-a-base-url-path-state (the opaque path state)
Result<void, ParseError> Parser::opaque_path_state(int c) {
    Record& url = m_record;
    // 1. If c is "?", set url's query to the empty string and state to query state.
    if (c == '?') {
        start_query();
    }
    // 2. Otherwise, if c is "#", set url's fragment to the empty string and state to fragment
    //    state.
    else if (c == '#') {
        start_fragment();
    }
    // 3. Otherwise, if c is U+0020 SPACE: if remaining starts with "?" or "#", append "%20" to
    //    url's path, and otherwise a space. Escaped, the space survives the removal of trailing
    //    spaces when the query or fragment is taken away.
    else if (c == ' ') {
        int n = next();
        url.path += n == '?' || n == '#' ? "%20" : " ";
    }
    // 4. Otherwise, if c is not the EOF code point, UTF-8 percent-encode c using the C0 control
    //    percent-encode set and append the result to url's path; with c, the bytes up to the
    //    next one that matters here.
    else if (c != eof) {
        append_percent_encoded(url.path, take_run(opaque_path_stops), c0_control_set);
    }
    return {};
}

// https://url.spec.whatwg.org/#query-state
Result<void, ParseError> Parser::query_state(int) {
    Record& url = m_record;
    // Steps 3 and 2 in one go: the code points up to "#" or the EOF code point are appended to
    // buffer (3), then percent-encoded with the special-query percent-encode set if url is
    // special, the query percent-encode set otherwise, and appended to url's query (2); if c is
    // "#", url's fragment is set to the empty string and state to fragment state.
    auto start = static_cast<std::size_t>(m_pointer);
    auto end = std::min(m_in.find('#', start), m_in.size());
    append_percent_encoded(*url.query, m_in.substr(start, end - start),
                           special() ? special_query_set : query_set);
    m_pointer = static_cast<std::ptrdiff_t>(end);
    if (end < m_in.size()) start_fragment();
    return {};
}

// https://url.spec.whatwg.org/#fragment-state
Result<void, ParseError> Parser::fragment_state(int) {
    // 1. If c is not the EOF code point, UTF-8 percent-encode c using the fragment
    //    percent-encode set and append the result to url's fragment: here the whole rest of the
    //    input in this one step.
    auto start = static_cast<std::size_t>(m_pointer);
    append_percent_encoded(*m_record.fragment, m_in.substr(std::min(start, m_in.size())), fragment_set);
    m_pointer = static_cast<std::ptrdiff_t>(m_in.size());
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
