/*
 * Checks resolve(), which turns capabilities and the fixture manifests into per-command allowed
 * and denied rule lists plus scope tables. It also checks call_name(), which gives the key each
 * command is filed under. Most cases compare only the key sets that keys() extracts. Others
 * inspect rule contents and scope ids, platform filtering, set expansion errors, and how an
 * Authority adds a further capability. Each test builds its own manifests, so edits in one test do
 * not leak into another.
 */
#include "acl_fixture.h"

#include <gtest/gtest.h>

#include <ostream>
#include <set>

namespace teskan::framework::acl {
namespace {

// Only names are kept; rule counts and contents are dropped, so a command granted twice still
// appears once.
std::set<std::string> keys(const std::map<std::string, std::vector<AccessRule>>& rules) {
    std::set<std::string> out;
    for (const auto& [name, list] : rules)
        out.insert(name);
    return out;
}

// A local capability for window main only. Its platforms and remote_urls stay default-constructed,
// which the platform test below changes.
Capability naming(std::vector<std::string> permissions) {
    Capability c;
    c.identifier = "test";
    c.windows = {"main"};
    c.permissions = std::move(permissions);
    return c;
}

// Application-manifest commands keep their bare name, and plugin commands become
// "plugin:<manifest>|<command>". A manifest named "core:window" drops its "core:" part, giving
// "plugin:window|close".
TEST(CallName, PrefixesPluginAndCoreCommands) {
    EXPECT_EQ(call_name("__app-acl__", "store_item"), "store_item");
    EXPECT_EQ(call_name("fs", "write_file"), "plugin:fs|write_file");
    EXPECT_EQ(call_name("core:window", "close"), "plugin:window|close");
}

struct ResolveCase {
    const char* name;
    std::vector<std::string> permissions;
    std::set<std::string> allowed;
    std::set<std::string> denied;

    friend void PrintTo(const ResolveCase& c, std::ostream* os) { *os << c.name; }
};

class ResolveTable : public testing::TestWithParam<ResolveCase> {};

TEST_P(ResolveTable, YieldsExactlyTheNamedCommands) {
    const ResolveCase& c = GetParam();
    // Each row resolves one capability, and a failure stops the row with resolve's message.
    auto grants = resolve(fixture::manifests(), {naming(c.permissions)});
    ASSERT_TRUE(grants) << grants.error();
    EXPECT_EQ(keys(grants->allowed), c.allowed);
    EXPECT_EQ(keys(grants->denied), c.denied);
}

// In SameCommandTwice, write and read both list open and fs:default repeats allow-read-file, yet
// each name appears once. In NamedSetWithScopeMember, the set's scope-only member adds no command,
// so only the read permission's three commands appear. An empty permission list resolves to empty
// maps rather than failing.
INSTANTIATE_TEST_SUITE_P(
    Permissions, ResolveTable,
    testing::Values(ResolveCase{"AllowOne", {"allow-store-item"}, {"store_item"}, {}},
                    ResolveCase{"DenyOne", {"deny-store-item"}, {}, {"store_item"}},
                    ResolveCase{"PluginPermission",
                                {"fs:allow-write-file"},
                                {"plugin:fs|write_file", "plugin:fs|open", "plugin:fs|write"},
                                {}},
                    ResolveCase{"DefaultSet",
                                {"dialog:default"},
                                {"plugin:dialog|ask", "plugin:dialog|confirm", "plugin:dialog|message"},
                                {}},
                    ResolveCase{"CoreManifestDefaultSet",
                                {"core:path:default"},
                                {"plugin:path|resolve_directory", "plugin:path|join", "plugin:path|basename"},
                                {}},
                    // "core:default" names other manifests' default sets by full identifier.
                    ResolveCase{"CoreDefaultSetOfSets",
                                {"core:default"},
                                {"plugin:path|resolve_directory", "plugin:path|join", "plugin:path|basename",
                                 "plugin:window|close"},
                                {}},
                    ResolveCase{"NamedSetWithScopeMember",
                                {"fs:appdata-read-recursive"},
                                {"plugin:fs|read_file", "plugin:fs|open", "plugin:fs|read"},
                                {}},
                    ResolveCase{"SameCommandTwice",
                                {"fs:allow-write-file", "fs:allow-read-file", "fs:default"},
                                {"plugin:fs|write_file", "plugin:fs|open", "plugin:fs|write",
                                 "plugin:fs|read_file", "plugin:fs|read"},
                                {}},
                    ResolveCase{"Nothing", {}, {}, {}}),
    [](const testing::TestParamInfo<ResolveCase>& param) { return std::string(param.param.name); });

// Allow and deny of one command sit in two separate capabilities. The command must land in both
// maps, so resolve keeps both sides rather than letting one cancel the other.
TEST(Resolve, EveryAllowDenyPairOfTheApplicationManifest) {
    for (const std::string& command : fixture::app_commands) {
        std::string dashed = fixture::dashed(command);
        auto grants =
            resolve(fixture::manifests(), {naming({"allow-" + dashed}), naming({"deny-" + dashed})});
        ASSERT_TRUE(grants) << grants.error();
        EXPECT_EQ(keys(grants->allowed), std::set<std::string>{command});
        EXPECT_EQ(keys(grants->denied), std::set<std::string>{command});
    }
}

// One more remote URL gives three rules for the same command. The first is local even though the
// capability names remote URLs; the remote URLs follow in the order given. Each rule carries every
// window pattern, no webview pattern and no scope id, because allow-write-file has no scope.
TEST(Resolve, OneRulePerContextWithAllWindowPatterns) {
    Capability c = fixture::hosted_app();
    c.remote_urls.push_back("http://[::1]:3000/*");
    c.windows = {"main", "aux-*"};
    auto grants = resolve(fixture::manifests(), {c});
    ASSERT_TRUE(grants) << grants.error();
    // at() throws if open was not granted, which fails the test rather than reading an empty list.
    const auto& rules = grants->allowed.at("plugin:fs|open");
    ASSERT_EQ(rules.size(), 3u);
    EXPECT_EQ(rules[0].context.kind, Context::Local);
    EXPECT_EQ(rules[1].context.remote->pattern(), "https://example.test:8443/*");
    EXPECT_EQ(rules[2].context.remote->pattern(), "http://[::1]:3000/*");
    for (const AccessRule& rule : rules) {
        ASSERT_EQ(rule.windows.size(), 2u);
        EXPECT_EQ(rule.windows[1].pattern(), "aux-*");
        EXPECT_TRUE(rule.webviews.empty());
        EXPECT_FALSE(rule.scope_id);
    }
    EXPECT_TRUE(grants->command_scopes.empty());
    EXPECT_TRUE(grants->global_scopes.empty());
}

// The write_file rule points by scope_id into command_scopes, where that permission's own allow
// and deny entries sit. The command-less appdata permission lands in global_scopes under the
// manifest name and adds no command.
TEST(Resolve, ScopeEntriesGoToTheCommandOrTheManifest) {
    auto grants =
        resolve(fixture::manifests(), {naming({"fs:allow-write-appdata", "fs:allow-appdata-recursive"})});
    ASSERT_TRUE(grants) << grants.error();
    const auto& rules = grants->allowed.at("plugin:fs|write_file");
    ASSERT_EQ(rules.size(), 1u);
    ASSERT_TRUE(rules[0].scope_id);
    const ResolvedScope& scope = grants->command_scopes.at(*rules[0].scope_id);
    EXPECT_EQ(scope.allow, (std::vector<Json>{Json{{"path", "$APPDATA/*"}}}));
    EXPECT_EQ(scope.deny, (std::vector<Json>{Json{{"path", "$APPDATA/secret"}}}));
    // A scope permission without commands applies to the whole manifest.
    EXPECT_EQ(grants->global_scopes.at("fs").allow, (std::vector<Json>{Json{{"path", "$APPDATA/**"}}}));
    EXPECT_EQ(keys(grants->allowed), std::set<std::string>{"plugin:fs|write_file"});

    // A second scoped grant takes a fresh scope id.
    Authority authority(fixture::manifests(), std::move(grants).value());
    ASSERT_TRUE(authority.add_capability(naming({"fs:allow-write-appdata"})));
    const auto after = authority.grants();
    // Granting the same scoped permission again yields a second rule with a new scope id and a
    // second scope entry, not a shared one.
    EXPECT_EQ(after.command_scopes.size(), 2u);
    const auto& both = after.allowed.at("plugin:fs|write_file");
    ASSERT_EQ(both.size(), 2u);
    EXPECT_NE(both[0].scope_id, both[1].scope_id);
}

// Two grants add nothing: the capability listing only Windows and macOS, and dialog:allow-save
// once its permission is limited to android. Only fetch_item remains, from the capability listing
// linux, so this expectation holds only when the tests run on Linux.
TEST(Resolve, PlatformsLeavingOutThisOneContributeNothing) {
    Capability other = naming({"allow-store-item"});
    other.platforms = std::vector<std::string>{"windows", "macOS"};
    Capability here = naming({"allow-fetch-item"});
    here.platforms = std::vector<std::string>{"linux"};
    Manifests manifests = fixture::manifests();
    manifests.at("dialog").permissions.at("allow-save").platforms = std::vector<std::string>{"android"};
    auto grants = resolve(manifests, {other, here, naming({"dialog:allow-save"})});
    ASSERT_TRUE(grants) << grants.error();
    EXPECT_EQ(keys(grants->allowed), std::set<std::string>{"fetch_item"});
    // An unknown name is still an error on another platform.
    other.permissions.push_back("allow-nothing");
    EXPECT_FALSE(resolve(manifests, {other}));
}

TEST(Resolve, BrokenSetsAreRefused) {
    Manifests manifests = fixture::manifests();
    Manifest& dialog = manifests.at("dialog");
    dialog.sets.emplace("loop-a", PermissionSet{"loop-a", "", {"allow-ask", "loop-b"}});
    dialog.sets.emplace("loop-b", PermissionSet{"loop-b", "", {"loop-a"}});
    dialog.sets.emplace("broken", PermissionSet{"broken", "", {"allow-ask", "allow-nope"}});
    // The diamond set repeats default, which separates a set visited twice from a set that
    // contains itself.
    dialog.sets.emplace("diamond", PermissionSet{"diamond", "", {"default", "default", "allow-save"}});

    auto loop = resolve(manifests, {naming({"dialog:loop-a"})});
    ASSERT_FALSE(loop);
    // The cycle is reported from the set first named, with the capability's identifier.
    EXPECT_EQ(loop.error(), "capability `test`: permission set `dialog:loop-a` contains itself");

    auto broken = resolve(manifests, {naming({"dialog:broken"})});
    ASSERT_FALSE(broken);
    // An unknown member is reported with the set it was found in.
    EXPECT_EQ(broken.error(), "capability `test` names unknown permission `dialog:allow-nope` (in set "
                              "`dialog:broken`): manifest `dialog` has no such permission or set");

    // A set reached twice is no cycle.
    auto diamond = resolve(manifests, {naming({"dialog:diamond"})});
    ASSERT_TRUE(diamond) << diamond.error();
    // Expected are default's three commands plus allow-save; the repeated default adds no extra
    // key.
    EXPECT_EQ(keys(diamond->allowed), (std::set<std::string>{"plugin:dialog|ask", "plugin:dialog|confirm",
                                                             "plugin:dialog|message", "plugin:dialog|save"}));
}

// Resolution is all-or-nothing: a valid first capability gives no partial grants when a later one
// names an unknown permission. Only the offending name is checked in the message.
TEST(Resolve, OneBadCapabilityFailsTheWholeResolution) {
    auto grants = resolve(fixture::manifests(), {naming({"allow-store-item"}), naming({"fs:allow-nothing"})});
    ASSERT_FALSE(grants);
    EXPECT_NE(grants.error().find("`fs:allow-nothing`"), std::string::npos);
}

} // namespace
} // namespace teskan::framework::acl
