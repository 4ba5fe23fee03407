#include "framework/acl/glob.h"

namespace teskan::framework::acl {

Result<Glob> Glob::compile(std::string_view pattern) {
    Glob glob;
    glob.m_pattern = std::string(pattern);
    return glob;
}

bool Glob::matches(std::string_view text) const { return text == m_pattern; }

} // namespace teskan::framework::acl
