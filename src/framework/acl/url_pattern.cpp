#include "framework/acl/url_pattern.h"

#include "url/url.h"

namespace teskan::framework::acl {

namespace {

// "*" matches any run of bytes, "/" included; everything else matches itself.
bool match_path(std::string_view pattern, std::string_view path) {
    std::size_t p = 0, s = 0;
    std::size_t star = std::string_view::npos, star_s = 0;
    while (s < path.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            star_s = s;
        } else if (p < pattern.size() && pattern[p] == path[s]) {
            ++p;
            ++s;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            s = ++star_s;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

} // namespace

Result<UrlPattern> UrlPattern::parse(std::string_view pattern) {
    auto fail = [&](std::string_view why) -> Result<UrlPattern> {
        return Err("invalid remote URL pattern \"" + std::string(pattern) + "\": " + std::string(why));
    };
    auto url = url::Url::parse(pattern);
    if (!url) return fail(url::describe(url.error()));
    if (!url->host() || url->host()->kind() == url::Host::Kind::Empty || url->has_opaque_path())
        return fail("it has no host");
    if (url->host_string().find('*') != std::string_view::npos) return fail("a host cannot hold a wildcard");
    if (url->includes_credentials()) return fail("it cannot hold a user name or password");
    if (url->query() || url->fragment()) return fail("it cannot hold a query or fragment");

    UrlPattern result;
    result.m_pattern = std::string(pattern);
    result.m_scheme = std::string(url->scheme());
    result.m_host = std::string(url->host_string());
    result.m_port = url->port_or_known_default();
    result.m_path = std::string(url->path());
    return result;
}

bool UrlPattern::matches(std::string_view page_url) const {
    auto url = url::Url::parse(page_url);
    if (!url || !url->host()) return false;
    return url->scheme() == m_scheme && url->host_string() == m_host &&
           url->port_or_known_default() == m_port && match_path(m_path, url->path());
}

} // namespace teskan::framework::acl
