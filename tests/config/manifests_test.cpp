/*
 * Checks the ACL manifests the build ships: the framework manifests plus the application's own
 * manifest, merged into one map that every test resolves against. The grant helper wraps a list of
 * permission names in one capability for window "main" and runs acl::resolve on it. The result
 * shows each name as allowed and denied command rules plus scopes. The tests pin the counts per
 * manifest, the uniform shape of every entry, that each set resolves, the allow/deny pair for each
 * native command, the contents of chosen permissions, and the refusal of unknown names.
 */
#include "config/app_acl.h"
#include "config/framework_manifests.h"
#include "config/native_commands.h"

#include "framework/acl/resolve.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace teskan::config {
namespace {
namespace acl = framework::acl;

// Adds the application manifest to the framework ones under acl::app_manifest_key. Unprefixed
// names such as "allow-" plus a command are then looked up in it, as the per-command test below
// relies on.
acl::Manifests all_manifests() {
    acl::Manifests manifests = framework_manifests();
    manifests.emplace(acl::app_manifest_key, app_manifest());
    return manifests;
}

// Function-local static: built on first use and shared by every test in the process, so each grant
// call resolves against the same map without rebuilding it.
const acl::Manifests& manifests() {
    static const acl::Manifests all = all_manifests();
    return all;
}

// Resolves one capability of the window "main", local pages only, naming these permissions.
Result<acl::ResolvedGrants> grant(std::vector<std::string> permissions) {
    acl::Capability capability;
    capability.identifier = "under-test";
    capability.windows = {"main"};
    capability.permissions = std::move(permissions);
    // An unknown name makes the whole Result fail rather than yield grants, which
    // UnknownIdentifiersAreRefused relies on.
    return acl::resolve(manifests(), {capability});
}

// Keeps only the command names of a rule map and drops the rules, so a test can compare which
// commands are granted without caring how many rules each one carries.
std::set<std::string> keys(const std::map<std::string, std::vector<acl::AccessRule>>& rules) {
    std::set<std::string> names;
    for (const auto& [name, list] : rules)
        names.insert(name);
    return names;
}

// One expected row per framework manifest: its permission count, how many members its default set
// lists, and how many named sets it has besides the default.
struct Counts {
    const char* key;
    std::size_t permissions;
    std::size_t default_members;
    std::size_t sets;
};

// The table sums to 506 permissions. Each row has one default set, so the default count equals the
// row count of 13. Only "fs" has named sets, so the set total is its 153.
TEST(Manifests, CountsPerKeyAndInAll) {
    const Counts expected[] = {
        {"core", 0, 9, 0},           {"core:app", 30, 8, 0},   {"core:event", 8, 4, 0},
        {"core:image", 10, 5, 0},    {"core:menu", 44, 22, 0}, {"core:path", 16, 8, 0},
        {"core:resources", 2, 1, 0}, {"core:tray", 24, 12, 0}, {"core:webview", 36, 4, 0},
        {"core:window", 156, 28, 0}, {"dialog", 10, 3, 0},     {"fs", 138, 3, 153},
        {"notification", 32, 16, 0},
    };
    // Uses framework_manifests() alone, not manifests(), so the application manifest stays out of
    // both the counts and the key comparison.
    const acl::Manifests thirteen = framework_manifests();
    std::set<std::string> expected_keys;
    std::size_t permissions = 0, default_sets = 0, sets = 0;
    for (const Counts& c : expected) {
        expected_keys.insert(c.key);
        auto found = thirteen.find(c.key);
        // ASSERT rather than EXPECT: the next line dereferences found, which is invalid when the
        // key is missing.
        ASSERT_NE(found, thirteen.end()) << c.key;
        const acl::Manifest& manifest = found->second;
        EXPECT_EQ(manifest.permissions.size(), c.permissions) << c.key;
        // ASSERT because the following lines dereference default_set.
        ASSERT_TRUE(manifest.default_set) << c.key;
        EXPECT_EQ(manifest.default_set->identifier, "default") << c.key;
        EXPECT_EQ(manifest.default_set->permissions.size(), c.default_members) << c.key;
        EXPECT_EQ(manifest.sets.size(), c.sets) << c.key;
        permissions += manifest.permissions.size();
        default_sets += 1;
        sets += manifest.sets.size();
    }
    // The loop above only visits keys in the table, so an extra manifest it doesn't list is caught
    // only by comparing the full key sets here.
    std::set<std::string> actual_keys;
    for (const auto& [key, manifest] : thirteen)
        actual_keys.insert(key);
    EXPECT_EQ(actual_keys, expected_keys);
    EXPECT_EQ(permissions, 506u);
    EXPECT_EQ(default_sets, 13u);
    EXPECT_EQ(sets, 153u);
}

// What the framework core and the plugins publish carries no descriptions, versions or schemas, and a
// permission and a set never share an identifier (a capability could not tell them apart).
TEST(Manifests, FormIsUniform) {
    // Runs over manifests(), so the application manifest must keep the same uniform form as the
    // framework ones.
    for (const auto& [key, manifest] : manifests()) {
        EXPECT_FALSE(manifest.scope_schema) << key;
        for (const auto& [id, permission] : manifest.permissions) {
            EXPECT_EQ(permission.identifier, id) << key;
            EXPECT_FALSE(permission.version) << key << ":" << id;
            EXPECT_FALSE(permission.description) << key << ":" << id;
            // A name such as "fs:foo" could mean either a permission or a set, so the two maps
            // must never share a key.
            EXPECT_EQ(manifest.sets.count(id), 0u) << key << ":" << id << " is both a permission and a set";
        }
        for (const auto& [id, set] : manifest.sets) {
            EXPECT_EQ(set.identifier, id) << key;
            EXPECT_EQ(set.description, "") << key << ":" << id;
        }
        if (manifest.default_set) {
            EXPECT_EQ(manifest.default_set->description, "") << key;
        }
    }
}

// Every set and default set names members that exist: resolving each on its own succeeds and
// grants something.
TEST(Manifests, EverySetResolves) {
    // Names each set in the qualified form a capability uses: "key:id" for a named set and
    // "key:default" for the default set.
    for (const auto& [key, manifest] : manifests()) {
        std::vector<std::string> names;
        if (manifest.default_set) names.push_back(key + ":default");
        for (const auto& [id, set] : manifest.sets)
            names.push_back(key + ":" + id);
        for (const std::string& name : names) {
            auto grants = grant({name});
            ASSERT_TRUE(grants) << name << ": " << grants.error();
            // A set can resolve and still contribute nothing; requiring at least one allowed,
            // denied or global-scope entry catches an empty or hollow set.
            EXPECT_FALSE(grants->allowed.empty() && grants->denied.empty() && grants->global_scopes.empty())
                << name << " grants nothing";
        }
    }
}

TEST(Manifests, AppManifestHoldsAnAllowAndADenyPerCommand) {
    const acl::Manifest& app = manifests().at("__app-acl__");
    // Checked alongside the loop below, which finds one allow and one deny entry for each native
    // command; the app manifest has no sets and no default.
    EXPECT_EQ(app.permissions.size(), 22u);
    EXPECT_TRUE(app.sets.empty());
    EXPECT_FALSE(app.default_set);

    for (const NativeCommandEntry& entry : native_commands) {
        const std::string command(entry.name);
        // Permission identifiers use dashes where the command uses underscores: "store_item" gives
        // "allow-store-item", while the granted command key keeps "store_item".
        std::string dashed = command;
        std::replace(dashed.begin(), dashed.end(), '_', '-');

        auto allowed = grant({"allow-" + dashed});
        ASSERT_TRUE(allowed) << allowed.error();
        // The allow permission grants exactly its own command and denies nothing; the deny
        // permission is the mirror image.
        EXPECT_EQ(keys(allowed->allowed), std::set<std::string>{command});
        EXPECT_TRUE(allowed->denied.empty()) << command;

        auto denied = grant({"deny-" + dashed});
        ASSERT_TRUE(denied) << denied.error();
        EXPECT_TRUE(denied->allowed.empty()) << command;
        EXPECT_EQ(keys(denied->denied), std::set<std::string>{command});

        const acl::Permission& allow = app.permissions.at("allow-" + dashed);
        // No scope and no platform limit, so an allow entry applies to the command without further
        // conditions.
        EXPECT_FALSE(allow.scope_allow || allow.scope_deny || allow.platforms) << command;
    }
}

TEST(Manifests, FsAllowWriteFileIsThreeCommandsWithoutScope) {
    const acl::Permission& permission = manifests().at("fs").permissions.at("allow-write-file");
    // Writing a file needs "open" and "write" as well, so one permission lists three commands, and
    // their order in the manifest is pinned too.
    EXPECT_EQ(permission.commands_allow, (std::vector<std::string>{"write_file", "open", "write"}));
    EXPECT_TRUE(permission.commands_deny.empty());
    EXPECT_FALSE(permission.scope_allow);
    EXPECT_FALSE(permission.scope_deny);
    EXPECT_FALSE(permission.platforms);

    auto grants = grant({"fs:allow-write-file"});
    ASSERT_TRUE(grants) << grants.error();
    // Granted plugin commands are keyed as "plugin:fs|" plus the bare command name the permission
    // lists.
    EXPECT_EQ(keys(grants->allowed),
              (std::set<std::string>{"plugin:fs|open", "plugin:fs|write", "plugin:fs|write_file"}));
    EXPECT_TRUE(grants->denied.empty());
    EXPECT_TRUE(grants->command_scopes.empty());
    EXPECT_TRUE(grants->global_scopes.empty());
    for (const auto& [name, rules] : grants->allowed) {
        ASSERT_EQ(rules.size(), 1u) << name;
        // With no scope on the permission, each command gets exactly one rule and that rule has no
        // scope id.
        EXPECT_FALSE(rules[0].scope_id) << name;
    }
}

TEST(Manifests, CorePathDefaultIsItsEightAllowPermissions) {
    const acl::Manifest& path = manifests().at("core:path");
    ASSERT_TRUE(path.default_set);
    std::set<std::string> allow_permissions;
    for (const auto& [id, permission] : path.permissions) {
        // rfind with position 0 only matches at the start, so this is a starts-with test for
        // "allow-".
        if (id.rfind("allow-", 0) == 0) allow_permissions.insert(id);
    }
    EXPECT_EQ(
        std::set<std::string>(path.default_set->permissions.begin(), path.default_set->permissions.end()),
        allow_permissions);

    auto grants = grant({"core:path:default"});
    ASSERT_TRUE(grants) << grants.error();
    // Manifest "core:path" grants under the "plugin:path|" prefix, one key for each of its eight
    // allow permissions.
    EXPECT_EQ(grants->allowed.size(), 8u);
    for (const auto& [name, rules] : grants->allowed)
        EXPECT_EQ(name.rfind("plugin:path|", 0), 0u) << name;
    EXPECT_TRUE(grants->denied.empty());
}

// The run-time grant to the hosted application: exactly these plugin commands, nothing more.
TEST(Manifests, HostedAppPluginPermissionsResolveToTheirCommands) {
    // Five permission names give seven commands because fs:allow-write-file brings three.
    auto grants = grant({"notification:allow-is-permission-granted", "notification:allow-request-permission",
                         "notification:allow-notify", "dialog:allow-save", "fs:allow-write-file"});
    ASSERT_TRUE(grants) << grants.error();
    EXPECT_EQ(keys(grants->allowed), (std::set<std::string>{
                                         "plugin:dialog|save",
                                         "plugin:fs|open",
                                         "plugin:fs|write",
                                         "plugin:fs|write_file",
                                         "plugin:notification|is_permission_granted",
                                         "plugin:notification|notify",
                                         "plugin:notification|request_permission",
                                     }));
    EXPECT_TRUE(grants->denied.empty());
    EXPECT_TRUE(grants->global_scopes.empty());

    // Those three are where the notification default set starts.
    const auto& defaults = manifests().at("notification").default_set->permissions;
    ASSERT_GE(defaults.size(), 3u);
    // The default set is an ordered list, so its first three entries can be compared in order.
    EXPECT_EQ(std::vector<std::string>(defaults.begin(), defaults.begin() + 3),
              (std::vector<std::string>{"allow-is-permission-granted", "allow-request-permission",
                                        "allow-notify"}));
}

TEST(Manifests, UnknownIdentifiersAreRefused) {
    // The cases cover an unknown app permission, an unknown permission in a known manifest, an
    // unknown manifest, and an unknown set in a known manifest.
    for (const char* name :
         {"allow-queue-nothing", "fs:allow-nothing", "nothing:allow-save", "core:path:nothing"})
        EXPECT_FALSE(grant({name})) << name;
}

} // namespace
} // namespace teskan::config
