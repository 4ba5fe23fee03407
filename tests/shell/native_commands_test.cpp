/*
 * Checks that the shell's native command dispatcher and the set of commands pages may call agree
 * in both directions. granted_commands gathers names from the configuration's build-time grants
 * and from resolving the hosted application's capability against the manifests. The first test
 * requires a handler for every such name. The second requires each native_commands entry to be
 * dispatched and granted.
 */
#include "config/build_configuration.h"
#include "config/native_commands.h"
#include "framework/acl/resolve.h"
#include "shell/dispatch_command.h"
#include "shell/setup_shell.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace teskan::shell {
namespace {

// The bare command names that some page may call: the build-time grants of the real configuration,
// and what the hosted application's capability resolves to against its manifests.
std::set<std::string> granted_commands() {
    framework::Configuration configuration = config::build_configuration(config::embedded_asset_table());
    std::set<std::string> names;
    for (const auto& [name, rules] : configuration.grants.allowed)
        names.insert(name);
    // The origin pattern is only a sample; resolution is expected to succeed for a well-formed
    // hosted pattern.
    auto hosted = framework::acl::resolve(configuration.manifests,
                                          {hosted_app_capability("https://example.test:8443/*")});
    EXPECT_TRUE(hosted) << hosted.error();
    // Names beginning with "plugin:" are left out, so only the remaining names are held to having
    // a dispatcher.
    if (hosted) {
        for (const auto& [name, rules] : hosted->allowed)
            if (!name.starts_with("plugin:")) names.insert(name);
    }
    return names;
}

TEST(NativeCommands, EveryGrantedCommandIsDispatched) {
    const std::set<std::string> granted = granted_commands();
    // An empty set would let the loop below pass without checking anything.
    EXPECT_FALSE(granted.empty());
    for (const std::string& name : granted)
        EXPECT_TRUE(dispatches(name)) << name << " is granted but no handler takes it";
}

TEST(NativeCommands, EveryDispatchedCommandIsGrantedSomewhere) {
    const std::set<std::string> granted = granted_commands();
    for (const config::NativeCommandEntry& entry : config::native_commands) {
        // ASSERT stops at the first table entry the dispatcher refuses, since that entry could not
        // be judged as granted either.
        ASSERT_TRUE(dispatches(entry.name)) << entry.name;
        EXPECT_TRUE(granted.contains(std::string(entry.name)))
            << entry.name << " is dispatched but no page may call it";
    }
}

} // namespace
} // namespace teskan::shell
