#pragma once
// Resolved access rules: the form that calls are checked against.

#include "framework/acl/glob.h"
#include "framework/acl/manifest.h"
#include "framework/acl/url_pattern.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace teskan::framework::acl {

struct Context {
    enum Kind { Local, Remote } kind = Local;
    std::optional<UrlPattern> remote; // set exactly when kind is Remote

    static Context local() { return Context{Local, std::nullopt}; }
    static Context remote_url(UrlPattern pattern) { return Context{Remote, std::move(pattern)}; }
};

struct AccessRule {
    std::optional<std::uint64_t> scope_id; // key into ResolvedGrants::command_scopes
    std::vector<Glob> windows;
    std::vector<Glob> webviews;
    Context context;
};

struct ResolvedScope {
    std::vector<Json> allow;
    std::vector<Json> deny;
};

struct ResolvedGrants {
    // By call name: "queue_put" for the application's own commands, "plugin:fs|write_file" for a
    // plugin's, "plugin:window|close" for the core manifest "core:window".
    std::map<std::string, std::vector<AccessRule>> allowed;
    std::map<std::string, std::vector<AccessRule>> denied;
    // Scope entries of permissions that carry commands, referred to by AccessRule::scope_id.
    std::map<std::uint64_t, ResolvedScope> command_scopes;
    // Scope entries of permissions without commands, by manifest key: they apply to every command
    // of that manifest.
    std::map<std::string, ResolvedScope> global_scopes;
};

} // namespace teskan::framework::acl
