/*
 * Checks the access grants compiled in at build time, first as data and then through an Authority
 * built from the framework manifests plus the app's own. Each of the eight commands has one rule
 * for one window, for local pages only, with no webview filter or scope. Window names are matched
 * exactly.
 */
#include "config/app_acl.h"
#include "config/framework_manifests.h"

#include "framework/acl/authority.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace teskan::config {
namespace {
namespace acl = framework::acl;

TEST(BuildTimeGrants, EightLocalRulesByWindow) {
    const std::map<std::string, std::string> expected = {
        {"native_capabilities", "probe"}, {"queue_list", "probe"},   {"queue_location", "probe"},
        {"queue_put", "probe"},           {"queue_remove", "probe"}, {"queue_stats", "probe"},
        {"report_probe", "probe"},        {"server_url", "main"},
    };
    const acl::ResolvedGrants grants = build_time_grants();
    std::map<std::string, std::string> actual;
    // Each command's single rule is reduced to its window pattern, so the whole grant table
    // compares against one map.
    for (const auto& [command, rules] : grants.allowed) {
        ASSERT_EQ(rules.size(), 1u) << command;
        const acl::AccessRule& rule = rules[0];
        ASSERT_EQ(rule.windows.size(), 1u) << command;
        EXPECT_TRUE(rule.webviews.empty()) << command;
        EXPECT_FALSE(rule.scope_id) << command;
        EXPECT_EQ(rule.context.kind, acl::Context::Local) << command;
        EXPECT_FALSE(rule.context.remote) << command;
        actual[command] = rule.windows[0].pattern();
    }
    EXPECT_EQ(actual, expected);
    EXPECT_TRUE(grants.denied.empty());
    EXPECT_TRUE(grants.command_scopes.empty());
    EXPECT_TRUE(grants.global_scopes.empty());
}

struct Call {
    const char* window;
    const char* command;
    bool local;
    bool admitted;
};

// What the shell's own pages may call before any run-time capability is added.
TEST(BuildTimeGrants, AdmitExactlyTheLauncherAndTheProbe) {
    acl::Manifests manifests = framework_manifests();
    manifests.emplace(acl::app_manifest_key, app_manifest());
    // The app manifest joins the framework ones under app_manifest_key before the Authority takes
    // them.
    acl::Authority authority(std::move(manifests), build_time_grants());

    // Cases cover each grant called from the wrong window, remote pages, commands granted nowhere,
    // and window names differing by case, suffix or emptiness.
    const Call calls[] = {
        {"main", "server_url", true, true},
        {"main", "native_capabilities", true, false},
        {"main", "report_probe", true, false},
        {"main", "plugin:dialog|save", true, false},
        {"main", "plugin:window|title", true, false},
        {"main", "server_url", false, false}, // a remote page in the main window
        {"probe", "native_capabilities", true, true},
        {"probe", "queue_put", true, true},
        {"probe", "queue_list", true, true},
        {"probe", "queue_remove", true, true},
        {"probe", "queue_stats", true, true},
        {"probe", "queue_location", true, true},
        {"probe", "report_probe", true, true},
        {"probe", "queue_get", true, false},
        {"probe", "server_url", true, false},
        {"probe", "app_lock_status", true, false},
        {"probe", "app_lock_authenticate", true, false},
        {"probe", "report_probe", false, false},
        {"Main", "server_url", true, false},
        {"main2", "server_url", true, false},
        {"probe1", "report_probe", true, false},
        {"Probe", "queue_put", true, false},
        {"", "server_url", true, false},
    };
    for (const Call& call : calls) {
        // The window name doubles as the webview label; local callers use a localhost page on the
        // app scheme and remote ones an https page, with the last field saying which.
        acl::Caller caller{call.window, call.window,
                           call.local ? "teskan://localhost/index.html" : "https://example.test/",
                           call.local};
        auto result = authority.check(call.command, caller);
        EXPECT_EQ(result.has_value(), call.admitted)
            << call.window << " " << call.command << " local=" << call.local;
        // Refusals carry the fixed text "Command <name> not allowed by ACL".
        if (!call.admitted && !result) {
            EXPECT_EQ(result.error(), std::string("Command ") + call.command + " not allowed by ACL");
        }
    }
}

} // namespace
} // namespace teskan::config
