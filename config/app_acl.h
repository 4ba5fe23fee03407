#pragma once
// The shell's own permissions, the grants its embedded pages hold from the start, and the permissions
// the hosted application is granted at run time.

#include "framework/acl/manifest.h"
#include "framework/acl/rules.h"

#include <source_location>
#include <string>
#include <vector>

namespace teskan::config {

// For each native command "x_y" (native_commands.h), "allow-x-y" (allows it alone) and "deny-x-y"
// (denies it alone); no sets, no default set, no scope schema. Capabilities name these permissions
// without a prefix.
framework::acl::Manifest app_manifest();

// Local pages in the window each native command names may call it: server_url in "main", the seven
// commands the probe page calls in a window labelled "probe". Nothing else, and nothing of the core or
// the plugins. A window pattern that fails to compile panics at `where`.
framework::acl::ResolvedGrants
build_time_grants(std::source_location where = std::source_location::current());

// The "allow-" permissions of the native commands granted to the hosted application, in the order of
// native_commands.h.
std::vector<std::string> hosted_app_permissions();

} // namespace teskan::config
