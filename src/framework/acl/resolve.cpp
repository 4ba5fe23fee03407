#include "framework/acl/resolve.h"

namespace teskan::framework::acl {

std::string call_name(std::string_view manifest_key, std::string_view command) {
    if (manifest_key == app_manifest_key) return std::string(command);
    if (manifest_key.starts_with("core:")) manifest_key.remove_prefix(5);
    return "plugin:" + std::string(manifest_key) + "|" + std::string(command);
}

Result<void> resolve_into(ResolvedGrants&, const Manifests&, const Capability&) { return {}; }

Result<ResolvedGrants> resolve(const Manifests& manifests, const std::vector<Capability>& capabilities) {
    ResolvedGrants grants;
    for (const auto& capability : capabilities)
        if (auto r = resolve_into(grants, manifests, capability); !r) return Err(std::move(r).error());
    return grants;
}

} // namespace teskan::framework::acl
