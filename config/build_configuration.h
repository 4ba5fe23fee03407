#pragma once
// The shell's build-time configuration: identity, security policy, packaging, package information,
// the default window icon, the embedded pages and the access control.

#include "config/embedded_asset_table.h"
#include "framework/configuration.h"

#include <source_location>

namespace teskan::config {

inline constexpr std::string_view product_name = "TESKAN";
inline constexpr std::string_view identifier = "org.holloweskarn.teskan";
inline constexpr std::string_view version_text = "0.1.0";

// Makes the whole record. Nothing is read from files or the environment, so nothing can fail at run
// time; a fixed text that does not read (the version, a window pattern) panics at `where`, the
// caller's location, since that is the code that asked for the configuration.
framework::Configuration build_configuration(EmbeddedAssetTable assets,
                                             std::source_location where = std::source_location::current());

} // namespace teskan::config
