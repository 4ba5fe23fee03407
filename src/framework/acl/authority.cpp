#include "framework/acl/authority.h"

#include "framework/acl/resolve.h"

#include <mutex>

namespace teskan::framework::acl {

bool is_internal_command(std::string_view command) { return command == internal_channel_command; }

bool rule_matches(const AccessRule&, const Caller&) { return false; }

Authority::Authority(Manifests manifests, ResolvedGrants grants)
    : m_manifests(std::move(manifests)), m_grants(std::move(grants)) {}

Result<void> Authority::add_capability(const Capability& capability) {
    std::unique_lock lock(m_mutex);
    return resolve_into(m_grants, m_manifests, capability);
}

Result<std::vector<AccessRule>> Authority::check(std::string_view command, const Caller&) const {
    return Err("Command " + std::string(command) + " not allowed by ACL");
}

ResolvedGrants Authority::grants() const {
    std::shared_lock lock(m_mutex);
    return m_grants;
}

} // namespace teskan::framework::acl
