#pragma once
// The shell's own permissions and the grants its embedded pages hold from the start.

#include "framework/acl/manifest.h"
#include "framework/acl/rules.h"

#include <source_location>
#include <span>
#include <string_view>

namespace teskan::config {

// The shell's native commands, in bytewise order.
std::span<const std::string_view> native_commands();

// For each native command "x_y", "allow-x-y" (allows it alone) and "deny-x-y" (denies it alone); no
// sets, no default set, no scope schema. Capabilities name these permissions without a prefix.
framework::acl::Manifest app_manifest();

// Local pages in the window "main" may call server_url; local pages in a window labelled "probe" the
// seven commands the probe page calls. Nothing else, and nothing of the core or the plugins.
// A window pattern that fails to compile panics at `where`.
framework::acl::ResolvedGrants
build_time_grants(std::source_location where = std::source_location::current());

} // namespace teskan::config
