/*
 * Turns capabilities into access rules in two phases. First every window, web-view and URL pattern
 * is compiled and every permission name is expanded by an `Expander`, a depth-first walk over
 * permission sets that records each permission once, in the order it is first reached. Only when
 * all of that succeeds does `resolve_into` write rules and scopes into the grants. `Found` entries
 * point into the `Manifests` map, so the map must stay unchanged while they are read, which here
 * is only within one `resolve_into` call.
 */
#include "framework/acl/resolve.h"

#include <algorithm>
#include <set>
#include <utility>

namespace teskan::framework::acl {

namespace {

struct Reference {
    std::string manifest_key;
    std::string identifier;
};

// The manifest key is everything before the last colon: keys may hold colons ("core:path"),
// identifiers never do.
Reference split_reference(std::string_view text, std::string_view own_manifest) {
    // Example: "core:path:default" gives key "core:path" and identifier "default", and
    // "fs:allow-read" gives key "fs". A bare "queue" belongs to `own_manifest`, which is the
    // application's manifest at the capability's top level and the enclosing set's manifest inside
    // a set.
    auto colon = text.rfind(':');
    if (colon == std::string_view::npos) return {std::string(own_manifest), std::string(text)};
    return {std::string(text.substr(0, colon)), std::string(text.substr(colon + 1))};
}

std::string full_name(const Reference& ref) {
    // Application identifiers stay bare, so "__app-acl__" with "queue" becomes "queue" while "fs"
    // with "read" becomes "fs:read". This name keys the duplicate, cycle and done checks and
    // appears in error text.
    if (ref.manifest_key == app_manifest_key) return ref.identifier;
    return ref.manifest_key + ":" + ref.identifier;
}

bool on_platform(const std::optional<std::vector<std::string>>& platforms) {
    // A missing list means every platform, but a present, empty list matches none.
    return !platforms ||
           std::find(platforms->begin(), platforms->end(), current_platform) != platforms->end();
}

struct Found {
    std::string manifest_key;
    // Points into the manifest map that was passed to the `Expander`.
    const Permission* permission;
};

class Expander {
  public:
    Expander(const Manifests& manifests, std::string_view capability)
        : m_manifests(manifests), m_capability(capability) {}

    // Appends the permissions that `ref` names, following sets; `via` names the set that holds the
    // reference, for the error text.
    Result<void> expand(const Reference& ref, std::string_view via) {
        std::string name = full_name(ref);
        auto manifest = m_manifests.find(ref.manifest_key);
        if (manifest == m_manifests.end())
            return unknown(name, via, "there is no manifest `" + ref.manifest_key + "`");
        const Manifest& m = manifest->second;

        // A permission wins over a set of the same identifier. Duplicates reached through several
        // sets are dropped by full name, keeping the first position.
        if (auto p = m.permissions.find(ref.identifier); p != m.permissions.end()) {
            if (m_seen_permissions.insert(name).second) m_found.push_back({ref.manifest_key, &p->second});
            return {};
        }
        const PermissionSet* set = nullptr;
        // A named set called "default" is preferred over the manifest's `default_set`.
        if (auto s = m.sets.find(ref.identifier); s != m.sets.end())
            set = &s->second;
        else if (ref.identifier == default_set_identifier && m.default_set)
            set = &*m.default_set;
        if (!set)
            return unknown(name, via, "manifest `" + ref.manifest_key + "` has no such permission or set");

        // `m_stack` holds the sets being expanded right now, so meeting one of them again means a
        // cycle. Sets already finished are skipped, so a set shared by two parents expands only
        // once.
        if (std::find(m_stack.begin(), m_stack.end(), name) != m_stack.end())
            return Err("capability `" + m_capability + "`: permission set `" + name + "` contains itself");
        if (m_done_sets.contains(name)) return {};
        m_stack.push_back(name);
        for (const std::string& member : set->permissions)
            if (auto r = expand(split_reference(member, ref.manifest_key), name); !r) return r;
        // Popped only on success. After an error the whole `Expander` is abandoned, so a stale
        // stack does no harm.
        m_stack.pop_back();
        m_done_sets.insert(name);
        return {};
    }

    std::vector<Found>& found() { return m_found; }

  private:
    Result<void> unknown(const std::string& name, std::string_view via, const std::string& why) {
        std::string text = "capability `" + m_capability + "` names unknown permission `" + name + "`";
        if (!via.empty()) text += " (in set `" + std::string(via) + "`)";
        return Err(text + ": " + why);
    }

    const Manifests& m_manifests;
    std::string m_capability;
    std::vector<Found> m_found;
    std::set<std::string> m_seen_permissions;
    std::set<std::string> m_done_sets;
    std::vector<std::string> m_stack;
};

// Stops at the first text that fails to compile and returns its error prefixed with the
// capability's identifier.
template <class T>
Result<std::vector<T>> compile_all(const std::vector<std::string>& texts,
                                   Result<T> (*compile)(std::string_view), const std::string& capability) {
    std::vector<T> out;
    for (const std::string& text : texts) {
        auto compiled = compile(text);
        if (!compiled) return Err("capability `" + capability + "`: " + compiled.error());
        out.push_back(std::move(compiled).value());
    }
    return out;
}

void append(std::vector<Json>& to, const std::optional<std::vector<Json>>& from) {
    if (from) to.insert(to.end(), from->begin(), from->end());
}

} // namespace

std::string call_name(std::string_view manifest_key, std::string_view command) {
    // Examples: ("core:window", "close") gives "plugin:window|close", ("fs", "write_file") gives
    // "plugin:fs|write_file", and a key of just "core" has no "core:" prefix and gives
    // "plugin:core|...".
    if (manifest_key == app_manifest_key) return std::string(command);
    if (manifest_key.starts_with("core:")) manifest_key.remove_prefix(5);
    return "plugin:" + std::string(manifest_key) + "|" + std::string(command);
}

// Every step that can fail comes before the first write to `grants`, so an error leaves them as
// they were.
Result<void> resolve_into(ResolvedGrants& grants, const Manifests& manifests, const Capability& capability) {
    const std::string& id = capability.identifier;
    auto windows = compile_all<Glob>(capability.windows, &Glob::compile, id);
    if (!windows) return Err(std::move(windows).error());
    auto webviews = compile_all<Glob>(capability.webviews, &Glob::compile, id);
    if (!webviews) return Err(std::move(webviews).error());
    auto remotes = compile_all<UrlPattern>(capability.remote_urls, &UrlPattern::parse, id);
    if (!remotes) return Err(std::move(remotes).error());
    if (windows->empty() && webviews->empty())
        return Err("capability `" + id + "` names no window and no web view");
    if (!capability.local && remotes->empty())
        return Err("capability `" + id + "` is neither local nor names a remote URL");

    Expander expander(manifests, id);
    for (const std::string& name : capability.permissions)
        if (auto r = expander.expand(split_reference(name, app_manifest_key), ""); !r) return r;

    // Everything is known to be valid: from here on nothing fails, so the grants change only now.
    if (!on_platform(capability.platforms)) return {};

    // Each command gets one rule per context: the local one first, then each remote pattern in
    // order.
    std::vector<Context> contexts;
    if (capability.local) contexts.push_back(Context::local());
    for (UrlPattern& pattern : *remotes)
        contexts.push_back(Context::remote_url(std::move(pattern)));

    // Keys of a std::map are ordered, so the last key is the largest. Existing ids {0, 1, 4} make
    // the next one 5.
    std::uint64_t next_scope = grants.command_scopes.empty() ? 0 : grants.command_scopes.rbegin()->first + 1;
    // Without a scope, a command that two permissions name needs its rules once.
    std::set<std::pair<bool, std::string>> unscoped;
    auto add_rules = [&](std::map<std::string, std::vector<AccessRule>>& to, bool deny,
                         const std::string& command, std::optional<std::uint64_t> scope) {
        // A scoped rule is always added because its scope id is new. An unscoped rule is added
        // once per (deny, command) pair within this call, so another capability still adds its
        // own.
        if (!scope && !unscoped.insert({deny, command}).second) return;
        auto& rules = to[command];
        for (const Context& context : contexts)
            rules.push_back(AccessRule{scope, *windows, *webviews, context});
    };

    for (const Found& found : expander.found()) {
        const Permission& permission = *found.permission;
        if (!on_platform(permission.platforms)) continue;
        // A scope list that is present but empty counts as no scope.
        bool has_scope = (permission.scope_allow && !permission.scope_allow->empty()) ||
                         (permission.scope_deny && !permission.scope_deny->empty());
        bool has_commands = !permission.commands_allow.empty() || !permission.commands_deny.empty();
        std::optional<std::uint64_t> scope;
        // With both commands and scope entries, each permission gets a fresh scope id that its
        // rules carry. With scope entries only, they merge into the manifest's global scope. With
        // commands only, the rules carry no scope, and a permission with neither adds nothing.
        if (has_scope && has_commands) {
            scope = next_scope++;
            ResolvedScope& entries = grants.command_scopes[*scope];
            append(entries.allow, permission.scope_allow);
            append(entries.deny, permission.scope_deny);
        } else if (has_scope) {
            ResolvedScope& entries = grants.global_scopes[found.manifest_key];
            append(entries.allow, permission.scope_allow);
            append(entries.deny, permission.scope_deny);
        }
        for (const std::string& command : permission.commands_allow)
            add_rules(grants.allowed, false, call_name(found.manifest_key, command), scope);
        for (const std::string& command : permission.commands_deny)
            add_rules(grants.denied, true, call_name(found.manifest_key, command), scope);
    }
    return {};
}

// Stops at the first failing capability. Grants collected from earlier capabilities are then
// dropped along with the local object.
Result<ResolvedGrants> resolve(const Manifests& manifests, const std::vector<Capability>& capabilities) {
    ResolvedGrants grants;
    for (const Capability& capability : capabilities)
        if (auto r = resolve_into(grants, manifests, capability); !r) return Err(std::move(r).error());
    return grants;
}

} // namespace teskan::framework::acl
