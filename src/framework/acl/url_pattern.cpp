#include "framework/acl/url_pattern.h"

namespace teskan::framework::acl {

Result<UrlPattern> UrlPattern::parse(std::string_view pattern) {
    UrlPattern result;
    result.m_pattern = std::string(pattern);
    return result;
}

bool UrlPattern::matches(std::string_view) const { return false; }

} // namespace teskan::framework::acl
