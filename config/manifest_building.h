/*
 * Turns command names into ACL manifest entries. Each name becomes a dashed identifier with an
 * "allow-" or "deny-" prefix, and a Permission that lists the raw name under commands_allow or
 * commands_deny. add_permission and add_set then store a permission, or a set of member
 * identifiers, in the manifest under its own identifier. For example,
 * allow_permission("queue_get") gives the identifier "allow-queue-get" with commands_allow
 * {"queue_get"}; the command list keeps the underscores.
 */
#pragma once
// Small helpers for generating manifests from command tables (internal to the config library).

#include "framework/acl/manifest.h"

#include <algorithm>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace teskan::config::detail {

// "read_text_file" -> "read-text-file"
inline std::string dashed(std::string_view command) {
    std::string text(command);
    std::replace(text.begin(), text.end(), '_', '-');
    return text;
}

inline std::string allow_identifier(std::string_view command) {
    return "allow-" + dashed(command);
}
inline std::string deny_identifier(std::string_view command) {
    return "deny-" + dashed(command);
}

// Copies each view into an owned std::string, so the vector no longer depends on the storage the
// views point into.
inline std::vector<std::string> strings(std::initializer_list<std::string_view> items) {
    return std::vector<std::string>(items.begin(), items.end());
}

inline void add_permission(framework::acl::Manifest& manifest, framework::acl::Permission permission) {
    // The key is copied before the permission is moved. Argument evaluation order is unspecified,
    // so the move could empty permission.identifier before the key is built.
    std::string identifier = permission.identifier;
    manifest.permissions.emplace(std::move(identifier), std::move(permission));
}

inline void add_set(framework::acl::Manifest& manifest, std::string identifier,
                    std::vector<std::string> members) {
    // The set takes a copy of the identifier before the identifier is moved into the key on the
    // next line, so both keep the full text.
    framework::acl::PermissionSet set{identifier, "", std::move(members)};
    manifest.sets.emplace(std::move(identifier), std::move(set));
}

// "allow-<command>" allowing the command and, where a caller needs them to use it, a few more.
inline framework::acl::Permission allow_permission(std::string_view command,
                                                   std::vector<std::string> also = {}) {
    framework::acl::Permission permission;
    permission.identifier = allow_identifier(command);
    // The named command comes first, then the extras in the order given; duplicates are not
    // removed.
    permission.commands_allow.emplace_back(command);
    for (auto& extra : also)
        permission.commands_allow.push_back(std::move(extra));
    return permission;
}

inline framework::acl::Permission deny_permission(std::string_view command) {
    framework::acl::Permission permission;
    permission.identifier = deny_identifier(command);
    permission.commands_deny.emplace_back(command);
    return permission;
}

} // namespace teskan::config::detail
