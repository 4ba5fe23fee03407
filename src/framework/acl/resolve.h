#pragma once
// Resolution of capabilities against manifests into access rules.

#include "base/result.h"
#include "framework/acl/capability.h"
#include "framework/acl/manifest.h"
#include "framework/acl/rules.h"

#include <string>
#include <string_view>
#include <vector>

namespace teskan::framework::acl {

// The platform name that capabilities and permissions list.
inline constexpr std::string_view current_platform = "linux";

// A permission's command "cmd" of manifest "X" becomes the call name "plugin:X|cmd"; of a core
// manifest "core:NAME", "plugin:NAME|cmd"; of the application's manifest, "cmd" itself.
std::string call_name(std::string_view manifest_key, std::string_view command);

// Each capability yields, for every command its permissions allow (or deny), one rule per context:
// one local rule when `local` is set and one remote rule per URL pattern, each carrying all of the
// capability's window and web-view patterns. Sets and default sets are followed recursively.
// A capability or permission whose platforms leave out the current one contributes nothing.
// Errors (the whole call fails, nothing is resolved): an identifier that no manifest holds, an
// unknown manifest key, a cycle of sets, a window or web-view pattern or URL pattern that does not
// compile, a capability with no window and no web view, or with no context at all.
Result<ResolvedGrants> resolve(const Manifests& manifests, const std::vector<Capability>& capabilities);

// Resolves one capability into an existing set of grants; on error `grants` is left unchanged.
// Scope ids continue after the largest one present.
Result<void> resolve_into(ResolvedGrants& grants, const Manifests& manifests, const Capability& capability);

} // namespace teskan::framework::acl
