#include "config/app_acl.h"

#include "base/panic.h"
#include "framework/acl/glob.h"

#include <algorithm>
#include <array>
#include <string>

namespace teskan::config {
namespace acl = framework::acl;
namespace {

constexpr std::array<std::string_view, 11> commands = {
    "app_lock_authenticate",
    "app_lock_status",
    "native_capabilities",
    "queue_get",
    "queue_list",
    "queue_location",
    "queue_put",
    "queue_remove",
    "queue_stats",
    "report_probe",
    "server_url",
};

struct Grant {
    std::string_view command;
    std::string_view window;
};

// The launcher asks for the server address; the probe exercises the queue and reports. queue_get and
// the app lock are for the hosted application only, which gets them at run time.
constexpr std::array<Grant, 8> grants = {{
    {"native_capabilities", "probe"},
    {"queue_list", "probe"},
    {"queue_location", "probe"},
    {"queue_put", "probe"},
    {"queue_remove", "probe"},
    {"queue_stats", "probe"},
    {"report_probe", "probe"},
    {"server_url", "main"},
}};

std::string dashed(std::string_view command) {
    std::string text(command);
    std::replace(text.begin(), text.end(), '_', '-');
    return text;
}

} // namespace

std::span<const std::string_view> native_commands() {
    return commands;
}

acl::Manifest app_manifest() {
    acl::Manifest manifest;
    for (std::string_view command : commands) {
        acl::Permission allow;
        allow.identifier = "allow-" + dashed(command);
        allow.commands_allow.emplace_back(command);
        manifest.permissions.emplace(allow.identifier, std::move(allow));
    }
    for (std::string_view command : commands) {
        acl::Permission deny;
        deny.identifier = "deny-" + dashed(command);
        deny.commands_deny.emplace_back(command);
        manifest.permissions.emplace(deny.identifier, std::move(deny));
    }
    return manifest;
}

acl::ResolvedGrants build_time_grants(std::source_location where) {
    acl::ResolvedGrants resolved;
    for (const Grant& grant : grants) {
        auto window = acl::Glob::compile(grant.window);
        if (!window) panic(std::move(window).error(), where);
        acl::AccessRule rule;
        rule.windows.push_back(std::move(*window));
        rule.context = acl::Context::local();
        resolved.allowed[std::string(grant.command)].push_back(std::move(rule));
    }
    return resolved;
}

} // namespace teskan::config
