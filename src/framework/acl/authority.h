#pragma once
// The access-control authority: checks every call a page makes against the resolved rules.

#include "base/result.h"
#include "framework/acl/capability.h"
#include "framework/acl/manifest.h"
#include "framework/acl/rules.h"

#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

namespace teskan::framework::acl {

// The framework's own internal channel command: admitted for every caller without a rule.
inline constexpr std::string_view internal_channel_command = "plugin:__teskan__|channel";
bool is_internal_command(std::string_view command);

struct Caller {
    std::string window_label;
    std::string webview_label;
    std::string page_url; // the top frame's URL
    bool local = false;   // the page was served from the embedded page table
};

// Whether a rule applies to a caller: its context matches (a local rule: a local page; a remote
// rule: a page that is not local and whose URL matches the pattern) and one of its window patterns
// matches the window label or one of its web-view patterns the web-view label.
bool rule_matches(const AccessRule& rule, const Caller& caller);

// Thread-safe: checks take a shared lock, adding a capability the exclusive one.
class Authority {
  public:
    Authority(Manifests manifests, ResolvedGrants grants);

    // Resolves the capability against the manifests and adds its rules. On error (the text names
    // what is unknown or malformed) nothing is added.
    Result<void> add_capability(const Capability& capability);

    // Admitted: the allowed rules that match the caller (empty for the internal channel command).
    // Refused, when no allowed rule matches or a denied rule matches (denial wins):
    // "Command {} not allowed by ACL" with the command name in place of {}.
    Result<std::vector<AccessRule>> check(std::string_view command, const Caller& caller) const;

    // A copy of the current grants, for inspection.
    ResolvedGrants grants() const;

  private:
    mutable std::shared_mutex m_mutex;
    Manifests m_manifests;
    ResolvedGrants m_grants;
};

} // namespace teskan::framework::acl
