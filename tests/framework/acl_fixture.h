/*
 * Builds the permission data the ACL tests resolve against, from fixed literals. Every call to
 * manifests() builds a new map, so a test may edit its own copy, as the Resolve tests do, without
 * touching other tests. build_time_grants() returns grants already in resolved form. hosted_app()
 * returns a remote capability whose names are looked up in manifests(): bare names in the
 * application manifest, prefixed names in plugin manifests.
 */
#pragma once
// Grants shaped like an application's: its manifest with an allow- and a deny- permission for each of
// its eleven commands, eight build-time rules, plugin manifests holding the permissions a hosted
// application is granted (and some it is not), and the capability that grants them at run time.

#include "framework/acl/acl.h"

#include <string>
#include <vector>

namespace teskan::framework::acl::fixture {

// Each entry yields the allow- and deny- identifiers built in manifests(), and the resolve tests
// loop over this list, expecting every entry to come back under its own bare name.
inline const std::vector<std::string> app_commands = {
    "app_info",    "count_items",   "features",     "fetch_item", "list_items", "lock_status",
    "remove_item", "report_result", "storage_path", "store_item", "unlock"};

// Takes the text by value and rewrites it in place, so "store_item" becomes "store-item".
// Permission identifiers here, in hosted_app and in the tests are all written in this dashed form.
inline std::string dashed(std::string text) {
    for (char& c : text)
        if (c == '_') c = '-';
    return text;
}

// Only commands_allow is filled; deny and scope lists stay default-constructed, so the permission
// grants commands and nothing else.
inline Permission allow(std::string identifier, std::vector<std::string> commands) {
    Permission p;
    p.identifier = std::move(identifier);
    p.commands_allow = std::move(commands);
    return p;
}

inline Permission deny(std::string identifier, std::vector<std::string> commands) {
    Permission p;
    p.identifier = std::move(identifier);
    p.commands_deny = std::move(commands);
    return p;
}

inline void add(Manifest& m, Permission p) {
    m.permissions.emplace(p.identifier, std::move(p));
}

// The second field is left empty. Members are identifiers of permissions or sets, either local to
// the manifest or fully qualified, as in core's default.
inline PermissionSet set(std::string identifier, std::vector<std::string> members) {
    return PermissionSet{std::move(identifier), "", std::move(members)};
}

inline Manifests manifests() {
    Manifests all;
    Manifest app;
    for (const std::string& command : app_commands) {
        add(app, allow("allow-" + dashed(command), {command}));
        add(app, deny("deny-" + dashed(command), {command}));
    }
    // The application manifest is keyed by app_manifest_key and has no default set; capabilities
    // name its permissions with no prefix.
    all.emplace(std::string(app_manifest_key), std::move(app));

    Manifest notification;
    for (const char* command :
         {"is_permission_granted", "request_permission", "notify", "cancel", "remove_active"})
        add(notification, allow("allow-" + dashed(command), {command}));
    notification.default_set = set("default", {"allow-is-permission-granted", "allow-request-permission",
                                               "allow-notify", "allow-cancel", "allow-remove-active"});
    all.emplace("notification", std::move(notification));

    Manifest dialog;
    for (const char* command : {"ask", "confirm", "message", "open", "save"})
        add(dialog, allow("allow-" + dashed(command), {command}));
    // The default leaves out open and save, so those must be named on their own, as hosted_app
    // does with dialog:allow-save.
    dialog.default_set = set("default", {"allow-ask", "allow-confirm", "allow-message"});
    all.emplace("dialog", std::move(dialog));

    Manifest fs;
    // Both file permissions list "open", so granting both reaches that command twice, which the
    // SameCommandTwice case relies on.
    add(fs, allow("allow-write-file", {"write_file", "open", "write"}));
    add(fs, allow("allow-read-file", {"read_file", "open", "read"}));
    // This permission lists no commands, only a scope; resolution files such a scope under the
    // whole manifest rather than under one command.
    Permission appdata;
    appdata.identifier = "allow-appdata-recursive";
    appdata.scope_allow = std::vector<Json>{Json{{"path", "$APPDATA/**"}}};
    add(fs, std::move(appdata));
    // A command permission with both an allow and a deny scope, so resolving it attaches a command
    // scope to the write_file rule.
    Permission scoped_write = allow("allow-write-appdata", {"write_file"});
    scoped_write.scope_allow = std::vector<Json>{Json{{"path", "$APPDATA/*"}}};
    scoped_write.scope_deny = std::vector<Json>{Json{{"path", "$APPDATA/secret"}}};
    add(fs, std::move(scoped_write));
    fs.sets.emplace("appdata-read-recursive",
                    set("appdata-read-recursive", {"allow-read-file", "allow-appdata-recursive"}));
    fs.default_set = set("default", {"allow-read-file"});
    all.emplace("fs", std::move(fs));

    Manifest path;
    for (const char* command : {"resolve_directory", "join", "basename"}) {
        add(path, allow("allow-" + dashed(command), {command}));
        add(path, deny("deny-" + dashed(command), {command}));
    }
    path.default_set = set("default", {"allow-resolve-directory", "allow-join", "allow-basename"});
    all.emplace("core:path", std::move(path));

    Manifest window;
    add(window, allow("allow-close", {"close"}));
    window.default_set = set("default", {"allow-close"});
    all.emplace("core:window", std::move(window));

    Manifest core;
    // Members are full identifiers of other manifests' default sets, so resolving core:default
    // expands the path and window defaults.
    core.default_set = set("default", {"core:path:default", "core:window:default"});
    all.emplace("core", std::move(core));
    return all;
}

// The build-time grants in their resolved form: "app_info" for window "main", seven commands for
// window "tools", all local.
inline ResolvedGrants build_time_grants() {
    ResolvedGrants grants;
    // The window patterns are constant literals that compile, so value() is taken without a check.
    auto rule = [](const char* window) {
        auto glob = Glob::compile(window);
        return AccessRule{std::nullopt, {std::move(glob).value()}, {}, Context::local()};
    };
    grants.allowed["app_info"] = {rule("main")};
    for (const char* command : {"features", "list_items", "storage_path", "store_item", "remove_item",
                                "count_items", "report_result"})
        grants.allowed[command] = {rule("tools")};
    return grants;
}

// The list mixes bare application names with plugin ones. It leaves out allow-app-info,
// allow-report-result, two notification commands and all of core.
inline Capability hosted_app(std::string pattern = "https://example.test:8443/*") {
    Capability c;
    c.identifier = "hosted-app";
    c.remote_urls = {std::move(pattern)};
    c.windows = {"main"};
    c.permissions = {"allow-features",
                     "allow-store-item",
                     "allow-list-items",
                     "allow-fetch-item",
                     "allow-remove-item",
                     "allow-count-items",
                     "allow-storage-path",
                     "allow-lock-status",
                     "allow-unlock",
                     "notification:allow-is-permission-granted",
                     "notification:allow-request-permission",
                     "notification:allow-notify",
                     "dialog:allow-save",
                     "fs:allow-write-file"};
    return c;
}

} // namespace teskan::framework::acl::fixture
