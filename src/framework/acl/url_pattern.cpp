/*
 * Parses remote URL patterns and matches page URLs against them. `parse` rejects patterns lacking
 * a host or carrying a wildcard host, credentials, a query or a fragment, and keeps the scheme,
 * serialised host, effective port and path. `matches` compares those parts with the page URL,
 * taking the page's parse from a one-entry cache per thread.
 */
#include "framework/acl/url_pattern.h"

#include "url/url.h"

#include <optional>
#include <string>

namespace teskan::framework::acl {

namespace {

// "*" matches any run of bytes, "/" included; everything else matches itself.
bool match_path(std::string_view pattern, std::string_view path) {
    std::size_t p = 0, s = 0;
    std::size_t star = std::string_view::npos, star_s = 0;
    // Greedy match with one backtrack point. Pattern "/a*c" against "/abc": '*' is met at s=2, 'c'
    // fails against 'b', the star then takes 'b' and 'c' matches 'c'. Only the latest star is
    // retried, which suffices because each star matches anything.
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
    // Trailing stars match nothing, so "/x*" accepts "/x".
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

// Every call checks the same page URL against each remote rule, and the next call mostly comes from
// the same page: the last parse is kept, per thread, keyed by the whole text.
const url::Url* parsed_page_url(std::string_view page_url) {
    thread_local std::string last_text;
    thread_local std::optional<url::Url> last_url;
    // Tells "never parsed" apart from a stored text, and a failed parse is cached as well, as
    // null. The returned pointer stays valid only until the same thread asks about a different
    // text.
    thread_local bool cached = false;
    if (!cached || last_text != page_url) {
        auto url = url::Url::parse(page_url);
        last_url = url ? std::optional<url::Url>(std::move(url).value()) : std::nullopt;
        last_text.assign(page_url);
        cached = true;
    }
    return last_url ? &*last_url : nullptr;
}

} // namespace

Result<UrlPattern> UrlPattern::parse(std::string_view pattern) {
    auto fail = [&](std::string_view why) -> Result<UrlPattern> {
        return Err("invalid remote URL pattern \"" + std::string(pattern) + "\": " + std::string(why));
    };
    auto url = url::Url::parse(pattern);
    if (!url) return fail(url::describe(url.error()));
    // A URL such as "mailto:x" has an opaque path and no host.
    if (!url->host() || url->host()->kind() == url::Host::Kind::Empty || url->has_opaque_path())
        return fail("it has no host");
    if (url->host_string().find('*') != std::string_view::npos) return fail("a host cannot hold a wildcard");
    if (url->includes_credentials()) return fail("it cannot hold a user name or password");
    if (url->query() || url->fragment()) return fail("it cannot hold a query or fragment");

    return UrlPattern(std::make_shared<const Parts>(
        Parts{std::string(pattern), std::string(url->scheme()), std::string(url->host_string()),
              url->port_or_known_default(), std::string(url->path())}));
}

bool UrlPattern::matches(std::string_view page_url) const {
    const url::Url* url = parsed_page_url(page_url);
    // A page URL that fails to parse, or has no host, matches nothing.
    if (!url || !url->host()) return false;
    const Parts& parts = *m_parts;
    return url->scheme() == parts.scheme && url->host_string() == parts.host &&
           url->port_or_known_default() == parts.port && match_path(parts.path, url->path());
}

} // namespace teskan::framework::acl
