/*
 * Tests Authority, which holds resolved grants and decides per call whether a command is admitted
 * for a Caller. A Caller gives a window label, a web view label, a page URL and a local flag. Each
 * test builds an Authority from the fixture manifests and either the build-time grants or none,
 * may add capabilities with add_capability, and then calls check. check returns the matching
 * rules, or the error "Command X not allowed by ACL". A parameterised table runs every command for
 * each kind of caller. Direct tests cover the rules returned, the internal channel, deny
 * precedence, pattern matching and refused capabilities that add nothing.
 */
#include "acl_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <set>

namespace teskan::framework::acl {
namespace {

using fixture::app_commands;

// Every command name a page could send that matters here: the application's eleven and plugin
// commands granted, not granted, and of the core.
std::vector<std::string> all_commands() {
    // "App_info" and "app_info " are near misses of "app_info", so the table also shows that
    // command names match exactly, with case and spaces.
    std::vector<std::string> commands = app_commands;
    for (const char* c :
         {"plugin:notification|is_permission_granted", "plugin:notification|request_permission",
          "plugin:notification|notify", "plugin:notification|cancel", "plugin:dialog|save",
          "plugin:dialog|open", "plugin:dialog|message", "plugin:fs|write_file", "plugin:fs|open",
          "plugin:fs|write", "plugin:fs|read_file", "plugin:window|close", "plugin:path|join", "App_info",
          "app_info "})
        commands.emplace_back(c);
    return commands;
}

// What the local "tools" window gets from the build-time grants, with or without the hosted app.
const std::set<std::string> tool_commands = {"features",    "list_items",  "storage_path", "store_item",
                                             "remove_item", "count_items", "report_result"};
// The hosted app's grant: nine application commands and seven plugin commands, admitted both to
// local pages and to the server page in window "main".
const std::set<std::string> hosted_commands = {"features",
                                               "store_item",
                                               "list_items",
                                               "fetch_item",
                                               "remove_item",
                                               "count_items",
                                               "storage_path",
                                               "lock_status",
                                               "unlock",
                                               "plugin:notification|is_permission_granted",
                                               "plugin:notification|request_permission",
                                               "plugin:notification|notify",
                                               "plugin:dialog|save",
                                               "plugin:fs|write_file",
                                               "plugin:fs|open",
                                               "plugin:fs|write"};

// a is taken by value, so the caller's set stays unchanged.
std::set<std::string> join(std::set<std::string> a, const std::set<std::string>& b) {
    a.insert(b.begin(), b.end());
    return a;
}

Caller local(const char* window) {
    // The window and web view labels are the same, and the local flag is set, so local rules may
    // match.
    return Caller{window, window, "teskan://localhost/index.html", true};
}
Caller remote(const char* window, const char* url) {
    return Caller{window, window, url, false};
}

// admitted lists exactly the commands that must pass; every other command in all_commands() must
// fail with the ACL message.
struct CheckCase {
    const char* name;
    bool hosted_app;
    Caller caller;
    std::set<std::string> admitted;

    // Lets gtest print a case by its name instead of dumping the struct.
    friend void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }
};

class CheckTable : public testing::TestWithParam<CheckCase> {};

TEST_P(CheckTable, AdmitsExactlyTheGrantedCommands) {
    const CheckCase& c = GetParam();
    Authority authority(fixture::manifests(), fixture::build_time_grants());
    if (c.hosted_app) {
        ASSERT_TRUE(authority.add_capability(fixture::hosted_app()));
    }
    for (const std::string& command : all_commands()) {
        // A successful check returns the matching rules; regular commands must come with at least
        // one.
        auto result = authority.check(command, c.caller);
        if (c.admitted.contains(command)) {
            ASSERT_TRUE(result) << command << ": " << result.error();
            EXPECT_FALSE(result->empty()) << command;
        } else {
            ASSERT_FALSE(result) << command << " was admitted";
            EXPECT_EQ(result.error(), "Command " + command + " not allowed by ACL");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Grants, CheckTable,
    testing::Values(
        CheckCase{"LocalPageBeforeHostedApp", false, local("main"), {"app_info"}},
        CheckCase{"ServerPageBeforeHostedApp", false, remote("main", "https://example.test:8443/app"), {}},
        CheckCase{"ToolsWindow", false, local("tools"), tool_commands},
        CheckCase{"ToolsWindowWithHostedApp", true, local("tools"), tool_commands},
        CheckCase{"ToolsWindowRemotePage", true, remote("tools", "https://example.test:8443/tools.html"), {}},
        CheckCase{"LocalPageWithHostedApp", true, local("main"), join({"app_info"}, hosted_commands)},
        CheckCase{"ServerPageAnyPathWithHostedApp", true,
                  remote("main", "https://example.test:8443/other/page.html?x=1#top"), hosted_commands},
        CheckCase{"ServerPageHostCaseFolded", true, remote("main", "https://EXAMPLE.test:8443/"),
                  hosted_commands},
        CheckCase{"ServerHostOnDefaultPort", true, remote("main", "https://example.test/app"), {}},
        CheckCase{"ServerHostOverHttp", true, remote("main", "http://example.test:8443/app"), {}},
        CheckCase{"OtherOrigin", true, remote("main", "https://evil.test:8443/app"), {}},
        CheckCase{"LookalikeHost", true, remote("main", "https://example.test.evil.test:8443/"), {}},
        CheckCase{"UnparsablePageUrl", true, remote("main", "not a url"), {}},
        // A local page never takes a remote rule, even when its URL reads like the server's.
        CheckCase{"LocalFlagWithServerUrl",
                  true,
                  Caller{"window", "window", "https://example.test:8443/", true},
                  {}},
        CheckCase{"CapitalMain", true, local("Main"), {}}, CheckCase{"Tools2", true, local("tools2"), {}},
        CheckCase{"MainWithSuffixRemote", true, remote("main-2", "https://example.test:8443/"), {}}),
    [](const testing::TestParamInfo<CheckCase>& param) { return std::string(param.param.name); });

// Only the rule that matched the caller comes back: the hosted app's remote rule for the server
// page and the build-time local rule for "tools".
TEST(Check, AdmittedCallCarriesTheMatchingRulesOnly) {
    Authority authority(fixture::manifests(), fixture::build_time_grants());
    ASSERT_TRUE(authority.add_capability(fixture::hosted_app()));

    auto remote_call = authority.check("store_item", remote("main", "https://example.test:8443/app"));
    ASSERT_TRUE(remote_call);
    ASSERT_EQ(remote_call->size(), 1u);
    const AccessRule& rule = remote_call->front();
    EXPECT_EQ(rule.context.kind, Context::Remote);
    ASSERT_TRUE(rule.context.remote);
    EXPECT_EQ(rule.context.remote->pattern(), "https://example.test:8443/*");
    ASSERT_EQ(rule.windows.size(), 1u);
    EXPECT_EQ(rule.windows[0].pattern(), "main");

    auto tools_call = authority.check("store_item", local("tools"));
    ASSERT_TRUE(tools_call);
    ASSERT_EQ(tools_call->size(), 1u);
    EXPECT_EQ(tools_call->front().windows[0].pattern(), "tools");
    EXPECT_EQ(tools_call->front().context.kind, Context::Local);
}

TEST(Check, InternalChannelCommandNeedsNoRule) {
    // With no manifests and no grants at all, internal_channel_command is still admitted for any
    // caller with an empty rule list. Another command under the same prefix is refused.
    Authority authority(Manifests{}, ResolvedGrants{});
    auto result = authority.check(internal_channel_command, remote("anything", "https://elsewhere.test/"));
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->empty());
    EXPECT_FALSE(authority.check("plugin:__teskan__|other", local("main")));
}

// The deny and the allow are in the same capability, and the deny wins. list_items still passes
// because the build-time grants give it to "tools".
TEST(Check, DenialWinsOverAnAllowingRuleForTheSameCaller) {
    Authority authority(fixture::manifests(), fixture::build_time_grants());
    Capability denial;
    denial.identifier = "no-store-in-tools";
    denial.windows = {"tools"};
    denial.permissions = {"deny-store-item", "allow-fetch-item"};
    ASSERT_TRUE(authority.add_capability(denial));

    EXPECT_EQ(authority.check("store_item", local("tools")).error(), "Command store_item not allowed by ACL");
    EXPECT_TRUE(authority.check("fetch_item", local("tools")));
    EXPECT_TRUE(authority.check("list_items", local("tools")));
    // The denial names only "tools": window "main" keeps what another capability gives it.
    ASSERT_TRUE(authority.add_capability(fixture::hosted_app()));
    EXPECT_TRUE(authority.check("store_item", local("main")));
}

// The denial is remote-only, so the server page loses fetch_item while the local page in "main"
// keeps it.
TEST(Check, RemoteDenialDoesNotReachLocalPages) {
    Authority authority(fixture::manifests(), fixture::build_time_grants());
    ASSERT_TRUE(authority.add_capability(fixture::hosted_app()));
    Capability denial;
    denial.identifier = "no-fetch-for-server";
    denial.local = false;
    denial.remote_urls = {"https://example.test:8443/*"};
    denial.windows = {"main"};
    denial.permissions = {"deny-fetch-item"};
    ASSERT_TRUE(authority.add_capability(denial));
    EXPECT_FALSE(authority.check("fetch_item", remote("main", "https://example.test:8443/")));
    EXPECT_TRUE(authority.check("fetch_item", local("main")));
}

// The "webviews" patterns are matched against the second Caller field, the web view label; the
// same label as window label doesn't match.
TEST(Check, WebViewPatternsAdmitByWebViewLabel) {
    Authority authority(fixture::manifests(), ResolvedGrants{});
    Capability side;
    side.identifier = "side-panels";
    side.webviews = {"side-*"};
    side.permissions = {"allow-count-items"};
    ASSERT_TRUE(authority.add_capability(side));
    EXPECT_TRUE(authority.check("count_items", Caller{"host", "side-1", "teskan://localhost/", true}));
    EXPECT_FALSE(authority.check("count_items", Caller{"side-1", "host", "teskan://localhost/", true}));
}

TEST(AddCapability, UnknownIdentifierIsRefusedAndAddsNothing) {
    struct Case {
        const char* permission;
        const char* error;
    };
    for (const Case& c : {
             // Names are split at the last colon: "fs" has no prefix and is looked up in the app
             // manifest, and "dialog:default:x" asks for manifest "dialog:default".
             Case{"dialog:allow-sav", "capability `hosted-app` names unknown permission `dialog:allow-sav`: "
                                      "manifest `dialog` has no such permission or set"},
             Case{"allow-frobnicate", "capability `hosted-app` names unknown permission "
                                      "`allow-frobnicate`: manifest `__app-acl__` has no such "
                                      "permission or set"},
             Case{"barcode:allow-scan",
                  "capability `hosted-app` names unknown permission `barcode:allow-scan`: "
                  "there is no manifest `barcode`"},
             Case{"fs",
                  "capability `hosted-app` names unknown permission `fs`: manifest `__app-acl__` has no "
                  "such permission or set"},
             Case{"dialog:default:x", "capability `hosted-app` names unknown permission `dialog:default:x`: "
                                      "there is no manifest `dialog:default`"},
         }) {
        // A fresh Authority for each case, so one case's refusal can't affect the next.
        Authority authority(fixture::manifests(), fixture::build_time_grants());
        Capability capability = fixture::hosted_app();
        // The bad name comes last, so passing means the valid names before it were not applied
        // either.
        capability.permissions.push_back(c.permission); // thirteen good ones before it
        auto added = authority.add_capability(capability);
        ASSERT_FALSE(added) << c.permission;
        EXPECT_EQ(added.error(), c.error);
        // Nothing of the capability took effect.
        EXPECT_FALSE(authority.check("fetch_item", local("main")));
        EXPECT_FALSE(authority.check("plugin:dialog|save", remote("main", "https://example.test:8443/")));
        EXPECT_TRUE(authority.check("app_info", local("main")));
    }
}

TEST(AddCapability, MalformedPatternsAreRefused) {
    struct Case {
        std::vector<std::string> windows;
        std::vector<std::string> remotes;
        bool local;
        const char* error;
    };
    for (const Case& c : {
             Case{{"[main"},
                  {},
                  true,
                  "capability `c`: invalid glob pattern \"[main\": unclosed character class"},
             Case{{"main"},
                  {"https://exa mple.test/*"},
                  true,
                  "capability `c`: invalid remote URL pattern \"https://exa mple.test/*\": "},
             Case{{"main"},
                  {"https://example.test/*?q"},
                  true,
                  "capability `c`: invalid remote URL pattern \"https://example.test/*?q\": it cannot hold a "
                  "query "
                  "or fragment"},
             Case{{"main"},
                  {"/relative/*"},
                  true,
                  "capability `c`: invalid remote URL pattern \"/relative/*\": "},
             Case{{}, {}, true, "capability `c` names no window and no web view"},
             Case{{"main"}, {}, false, "capability `c` is neither local nor names a remote URL"},
         }) {
        Authority authority(fixture::manifests(), ResolvedGrants{});
        Capability capability;
        capability.identifier = "c";
        capability.windows = c.windows;
        capability.remote_urls = c.remotes;
        capability.local = c.local;
        capability.permissions = {"allow-fetch-item"};
        auto added = authority.add_capability(capability);
        ASSERT_FALSE(added) << c.error;
        // Only the start is compared, since some cases give just the prefix before the URL
        // parser's own message.
        EXPECT_TRUE(added.error().starts_with(c.error)) << added.error();
        // The Authority starts with empty grants, so any rule left behind by a refused capability
        // would show here.
        EXPECT_TRUE(authority.grants().allowed.empty());
    }
}

} // namespace
} // namespace teskan::framework::acl
