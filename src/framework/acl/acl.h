#pragma once
// Access control: manifests, capabilities, resolution and the per-call check.

#include "framework/acl/authority.h"
#include "framework/acl/capability.h"
#include "framework/acl/glob.h"
#include "framework/acl/manifest.h"
#include "framework/acl/resolve.h"
#include "framework/acl/rules.h"
#include "framework/acl/url_pattern.h"
