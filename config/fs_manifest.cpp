#include "config/framework_manifests.h"

#include "config/manifest_building.h"

#include <span>

namespace teskan::config {
namespace acl = framework::acl;
using namespace detail;
namespace {

struct FsCommand {
    std::string_view name;
    // What "allow-<name>" allows beyond the command itself: a large write_file goes out as open, then
    // write in chunks; reading lines continues with the "next" call.
    std::initializer_list<std::string_view> allow_also;
};

const FsCommand commands[] = {
    {"close", {}},
    {"copy_file", {}},
    {"create", {}},
    {"exists", {}},
    {"fstat", {}},
    {"ftruncate", {}},
    {"lstat", {}},
    {"mkdir", {}},
    {"open", {}},
    {"read", {}},
    {"read_dir", {}},
    {"read_file", {}},
    {"read_link", {}},
    {"read_text_file", {}},
    {"read_text_file_lines", {"read_text_file_lines_next"}},
    {"read_text_file_lines_next", {}},
    {"remove", {}},
    {"rename", {}},
    {"seek", {}},
    {"size", {}},
    {"stat", {}},
    {"truncate", {}},
    {"unwatch", {}},
    {"watch", {}},
    {"write", {}},
    {"write_file", {"open", "write"}},
    {"write_text_file", {"open", "write"}},
};

// Command bundles without scope entries: what a kind of access needs, wherever the scope allows it.
struct Bundle {
    std::string_view identifier;
    std::initializer_list<std::string_view> commands;
};

const Bundle bundles[] = {
    {"read-all",
     {"close", "exists", "fstat", "lstat", "open", "read", "read_dir", "read_file", "read_link",
      "read_text_file", "read_text_file_lines", "read_text_file_lines_next", "seek", "size", "stat",
      "unwatch", "watch"}},
    {"write-all",
     {"close", "copy_file", "create", "ftruncate", "mkdir", "open", "remove", "rename", "seek", "truncate",
      "write", "write_file", "write_text_file"}},
    {"read-files",
     {"close", "open", "read", "read_file", "read_text_file", "read_text_file_lines",
      "read_text_file_lines_next", "seek"}},
    {"write-files",
     {"close", "create", "ftruncate", "open", "seek", "truncate", "write", "write_file", "write_text_file"}},
    {"read-dirs", {"exists", "read_dir"}},
    {"read-meta", {"exists", "fstat", "lstat", "read_dir", "size", "stat"}},
    {"watch", {"unwatch", "watch"}},
};

// The web engine's own storage (databases, cookies, caches) must never be reachable through the fs
// plugin, whatever else a capability grants.
struct DenyScope {
    std::string_view identifier;
    std::string_view path;
    std::string_view platform;
};

const DenyScope deny_scopes[] = {
    {"deny-webview-data-linux", "$APPLOCALDATA/webkit/**", "linux"},
    {"deny-webview-data-windows", "$APPLOCALDATA/EBWebView/**", "windows"},
};

// Each group of locations yields three scope permissions and six sets (read, write and metadata access,
// each to the top level or recursively).
struct LocationGroup {
    std::string_view name;
    std::initializer_list<std::string_view> locations;
};

const LocationGroup groups[] = {
    {"app", {"$APPCONFIG", "$APPDATA", "$APPLOCALDATA", "$APPCACHE", "$APPLOG"}},
    {"appcache", {"$APPCACHE"}},
    {"appconfig", {"$APPCONFIG"}},
    {"appdata", {"$APPDATA"}},
    {"applocaldata", {"$APPLOCALDATA"}},
    {"applog", {"$APPLOG"}},
    {"audio", {"$AUDIO"}},
    {"cache", {"$CACHE"}},
    {"config", {"$CONFIG"}},
    {"data", {"$DATA"}},
    {"desktop", {"$DESKTOP"}},
    {"document", {"$DOCUMENT"}},
    {"download", {"$DOWNLOAD"}},
    {"exe", {"$EXE"}},
    {"font", {"$FONT"}},
    {"home", {"$HOME"}},
    {"localdata", {"$LOCALDATA"}},
    {"picture", {"$PICTURE"}},
    {"public", {"$PUBLIC"}},
    {"resource", {"$RESOURCE"}},
    {"runtime", {"$RUNTIME"}},
    {"temp", {"$TEMP"}},
    {"template", {"$TEMPLATE"}},
    {"user", {"$AUDIO", "$DESKTOP", "$DOCUMENT", "$DOWNLOAD", "$PICTURE", "$PUBLIC", "$TEMPLATE", "$VIDEO"}},
    {"video", {"$VIDEO"}},
};

acl::Json path_entry(std::string path) {
    return acl::Json{{"path", std::move(path)}};
}

// The locations themselves, then for each what `suffix` adds below it ("" for the location alone).
acl::Permission scope_permission(std::string identifier, const LocationGroup& group,
                                 std::string_view suffix) {
    acl::Permission permission;
    permission.identifier = std::move(identifier);
    std::vector<acl::Json> entries;
    for (std::string_view location : group.locations) {
        entries.push_back(path_entry(std::string(location)));
        if (!suffix.empty()) entries.push_back(path_entry(std::string(location) + std::string(suffix)));
    }
    permission.scope_allow = std::move(entries);
    return permission;
}

void add_location_group(acl::Manifest& manifest, const LocationGroup& group) {
    const std::string scope = "scope-" + std::string(group.name);
    add_permission(manifest, scope_permission(scope, group, ""));
    add_permission(manifest, scope_permission(scope + "-index", group, "/*"));
    add_permission(manifest, scope_permission(scope + "-recursive", group, "/**"));

    const std::string allow = "allow-" + std::string(group.name);
    add_set(manifest, allow + "-read", {"read-all", scope + "-index"});
    add_set(manifest, allow + "-write", {"write-all", scope + "-index"});
    add_set(manifest, allow + "-read-recursive", {"read-all", scope + "-recursive"});
    add_set(manifest, allow + "-write-recursive", {"write-all", scope + "-recursive"});
    add_set(manifest, allow + "-meta", {"read-meta", scope + "-index"});
    add_set(manifest, allow + "-meta-recursive", {"read-meta", scope + "-recursive"});
}

} // namespace

acl::Manifest fs_manifest() {
    acl::Manifest manifest;
    for (const FsCommand& command : commands) {
        add_permission(manifest, allow_permission(command.name, strings(command.allow_also)));
        add_permission(manifest, deny_permission(command.name));
    }
    for (const Bundle& bundle : bundles) {
        acl::Permission permission;
        permission.identifier = bundle.identifier;
        permission.commands_allow = strings(bundle.commands);
        add_permission(manifest, std::move(permission));
    }
    std::vector<std::string> deny_defaults;
    for (const DenyScope& deny : deny_scopes) {
        acl::Permission permission;
        permission.identifier = deny.identifier;
        permission.scope_deny = std::vector<acl::Json>{path_entry(std::string(deny.path))};
        permission.platforms = std::vector<std::string>{std::string(deny.platform)};
        add_permission(manifest, std::move(permission));
        deny_defaults.emplace_back(deny.identifier);
    }
    for (const LocationGroup& group : groups)
        add_location_group(manifest, group);

    // By default a page may create and read the application's own directories, and never the engine's data.
    add_set(manifest, "create-app-specific-dirs", {"allow-mkdir", "scope-app-index"});
    add_set(manifest, "read-app-specific-dirs-recursive", {"read-all", "scope-app-recursive"});
    add_set(manifest, "deny-default", std::move(deny_defaults));
    manifest.default_set =
        acl::PermissionSet{std::string(acl::default_set_identifier),
                           "",
                           {"create-app-specific-dirs", "read-app-specific-dirs-recursive", "deny-default"}};
    return manifest;
}

} // namespace teskan::config
