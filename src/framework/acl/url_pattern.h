#pragma once
// Remote-context URL patterns, such as "https://example.test:8443/*" or "http://[::1]:3000/*".
//
// The rule: a pattern is an absolute URL with a host (no user name, password, query or fragment).
// A page URL matches when, after both are parsed by the URL parser,
//   - the schemes are equal,
//   - the hosts are equal as the parser serialises them (so letter case, IDNA and IPv6 spellings of
//     the same host compare equal, and nothing else does: there are no host wildcards),
//   - the ports are equal, a scheme's default port and no port being the same port,
//   - the page's path matches the pattern's path, where "*" matches any run of characters, "/"
//     included, and every other character matches itself.
// The page's user name, password, query and fragment play no part. A page URL that does not parse
// matches nothing. "https://example.test/*" thus admits every page of that origin and only those.

#include "base/result.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace teskan::framework::acl {

class UrlPattern {
  public:
    // The error text names the pattern and what is wrong with it.
    static Result<UrlPattern> parse(std::string_view pattern);

    bool matches(std::string_view page_url) const;
    const std::string& pattern() const { return m_parts->pattern; }

    friend bool operator==(const UrlPattern& a, const UrlPattern& b) { return a.pattern() == b.pattern(); }

  private:
    struct Parts {
        std::string pattern;
        std::string scheme;
        std::string host;
        std::optional<uint16_t> port; // the port, or the scheme's default; none for a scheme without one
        std::string path;
    };
    explicit UrlPattern(std::shared_ptr<const Parts> parts) : m_parts(std::move(parts)) {}

    // Never changes once parsed, so copies (every admitted call copies its rules) share it.
    std::shared_ptr<const Parts> m_parts;
};

} // namespace teskan::framework::acl
