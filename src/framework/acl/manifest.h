#pragma once
// Permission manifests: what a plugin, the framework core or the application publishes, and what a
// capability names. Maps are ordered bytewise by key.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace teskan::framework::acl {

using Json = nlohmann::ordered_json;

// The key of the application's own manifest; a capability names its permissions without a prefix.
inline constexpr std::string_view app_manifest_key = "__app-acl__";
// The identifier of a manifest's default set.
inline constexpr std::string_view default_set_identifier = "default";

struct Permission {
    std::optional<std::uint64_t> version;
    std::string identifier;
    std::optional<std::string> description;
    std::vector<std::string> commands_allow;
    std::vector<std::string> commands_deny;
    std::optional<std::vector<Json>> scope_allow;
    std::optional<std::vector<Json>> scope_deny;
    std::optional<std::vector<std::string>> platforms; // none: every platform
};

// Members are identifiers of permissions or sets of the same manifest, or full references
// ("core:path:default") to another manifest's permission or set.
struct PermissionSet {
    std::string identifier;
    std::string description;
    std::vector<std::string> permissions;
};

struct Manifest {
    std::optional<PermissionSet> default_set;
    std::map<std::string, Permission> permissions;
    std::map<std::string, PermissionSet> sets;
    std::optional<Json> scope_schema;
};

// "__app-acl__", "core", "core:window", "fs", ...
using Manifests = std::map<std::string, Manifest>;

} // namespace teskan::framework::acl
