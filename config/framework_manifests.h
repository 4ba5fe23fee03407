#pragma once
// The permission manifests that the framework core and the notification, dialog and fs plugins
// publish, carried unchanged so that capabilities can name their permissions.

#include "framework/acl/manifest.h"

namespace teskan::config {

// "core", the nine "core:AREA" manifests, "dialog", "fs" and "notification".
framework::acl::Manifests framework_manifests();

// The fs plugin's manifest on its own: command permissions, command bundles, scope permissions per
// location and the sets that combine them.
framework::acl::Manifest fs_manifest();

} // namespace teskan::config
