/*
 * Authority keeps the manifests and the grants resolved from them under one shared mutex.
 * add_capability resolves into the grants under the exclusive lock, while check and grants read
 * under the shared lock. check consults denied rules before allowed ones and returns copies of the
 * allowed rules that match the caller.
 */
#include "framework/acl/authority.h"

#include "framework/acl/resolve.h"

#include <algorithm>
#include <mutex>

namespace teskan::framework::acl {

bool is_internal_command(std::string_view command) {
    return command == internal_channel_command;
}

bool rule_matches(const AccessRule& rule, const Caller& caller) {
    // A local rule needs a local page; any other rule needs a page that is not local, plus a
    // remote pattern that is present and matches the URL. So a remote rule never applies to a
    // local page, even when the URL matches.
    bool context = rule.context.kind == Context::Local ? caller.local
                                                       : !caller.local && rule.context.remote &&
                                                             rule.context.remote->matches(caller.page_url);
    if (!context) return false;
    auto window = [&](const Glob& g) { return g.matches(caller.window_label); };
    auto webview = [&](const Glob& g) { return g.matches(caller.webview_label); };
    return std::any_of(rule.windows.begin(), rule.windows.end(), window) ||
           std::any_of(rule.webviews.begin(), rule.webviews.end(), webview);
}

Authority::Authority(Manifests manifests, ResolvedGrants grants)
    : m_manifests(std::move(manifests)), m_grants(std::move(grants)) {}

Result<void> Authority::add_capability(const Capability& capability) {
    std::unique_lock lock(m_mutex);
    return resolve_into(m_grants, m_manifests, capability);
}

Result<std::vector<AccessRule>> Authority::check(std::string_view command, const Caller& caller) const {
    // Answered before taking the lock, with no rules.
    if (is_internal_command(command)) return std::vector<AccessRule>{};
    auto refused = [&] { return Err("Command " + std::string(command) + " not allowed by ACL"); };

    std::shared_lock lock(m_mutex);
    std::string name(command);
    if (auto denied = m_grants.denied.find(name); denied != m_grants.denied.end())
        for (const AccessRule& rule : denied->second)
            if (rule_matches(rule, caller)) return refused();

    auto allowed = m_grants.allowed.find(name);
    if (allowed == m_grants.allowed.end()) return refused();
    std::vector<AccessRule> matching;
    for (const AccessRule& rule : allowed->second)
        if (rule_matches(rule, caller)) matching.push_back(rule);
    if (matching.empty()) return refused();
    return matching;
}

ResolvedGrants Authority::grants() const {
    std::shared_lock lock(m_mutex);
    return m_grants;
}

} // namespace teskan::framework::acl
