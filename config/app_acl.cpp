#include "config/app_acl.h"

#include "base/panic.h"
#include "config/native_commands.h"
#include "framework/acl/glob.h"

#include <algorithm>
#include <string>

namespace teskan::config {
namespace acl = framework::acl;
namespace {

std::string dashed(std::string_view command) {
    std::string text(command);
    std::replace(text.begin(), text.end(), '_', '-');
    return text;
}

std::string allowing(std::string_view command) {
    return "allow-" + dashed(command);
}

} // namespace

acl::Manifest app_manifest() {
    acl::Manifest manifest;
    for (const NativeCommandEntry& command : native_commands) {
        acl::Permission allow;
        allow.identifier = allowing(command.name);
        allow.commands_allow.emplace_back(command.name);
        manifest.permissions.emplace(allow.identifier, std::move(allow));

        acl::Permission deny;
        deny.identifier = "deny-" + dashed(command.name);
        deny.commands_deny.emplace_back(command.name);
        manifest.permissions.emplace(deny.identifier, std::move(deny));
    }
    return manifest;
}

acl::ResolvedGrants build_time_grants(std::source_location where) {
    acl::ResolvedGrants resolved;
    for (const NativeCommandEntry& command : native_commands) {
        if (command.window.empty()) continue;
        auto window = acl::Glob::compile(command.window);
        if (!window) panic(std::move(window).error(), where);
        acl::AccessRule rule;
        rule.windows.push_back(std::move(*window));
        rule.context = acl::Context::local();
        resolved.allowed[std::string(command.name)].push_back(std::move(rule));
    }
    return resolved;
}

std::vector<std::string> hosted_app_permissions() {
    std::vector<std::string> permissions;
    for (const NativeCommandEntry& command : native_commands) {
        if (command.hosted_app == HostedApp::Granted) permissions.push_back(allowing(command.name));
    }
    return permissions;
}

} // namespace teskan::config
