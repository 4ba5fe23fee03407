#pragma once
// Everything the framework reads when it builds the application, fixed by the program at build time.

#include "framework/acl/manifest.h"
#include "framework/acl/rules.h"
#include "framework/embedded_assets.h"
#include "framework/semver.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace teskan::framework {

struct SecurityConfig {
    // The Content-Security-Policy of the embedded pages; none: no header is sent.
    std::optional<std::string> csp;
    // A policy for development builds. The framework always serves the embedded pages, so it is
    // carried but not applied.
    std::optional<std::string> dev_csp;
    // Freeze Object.prototype before any script of any page runs, hosted pages included.
    bool freeze_prototype = false;
    // Add the page's hashes and a fresh style nonce to the policy of each embedded page.
    bool csp_modification = true;
    // Extra headers sent with every embedded asset.
    std::vector<std::pair<std::string, std::string>> headers;
};

struct BridgeConfig {
    // The smallest byte array, in elements, that travels by the bridge's bytes lane instead of as
    // JSON text, in either direction.
    std::size_t lane_min_elements = 64 * 1024;
    // What one web view's lane calls may hold at once: the bytes they announced, and how many are
    // open. Calls beyond wait for their token (the page's backpressure). Two 40 MiB calls fit.
    std::size_t lane_budget_bytes = 96u << 20;
    std::size_t lane_open_calls = 16;
    // The most bytes one call may bring by the lane when its command declares no limit of its own.
    std::size_t lane_call_bytes = 64u << 20;
    // What the other arguments of one web view's calls that wait for their token may hold; a call
    // beyond it is refused: no page half sends that much beside its bytes.
    std::size_t lane_waiting_bytes = 16u << 20;
    // A lane call whose page sends nothing of its bytes for this long is given up.
    std::chrono::milliseconds lane_idle{30'000};
    // What ordered calls that wait behind a call whose bytes are on their way may hold; a call beyond
    // it is refused.
    std::size_t ordered_waiting_bytes = 64u << 20;
};

struct BuildConfig {
    // Where the embedded pages came from, relative to the configuration's directory.
    std::string frontend_dist;
};

struct BundleConfig {
    bool active = false;
    std::vector<std::string> icons;
};

struct PackageInfo {
    std::string name;
    SemVer version;
    std::string authors;
    std::string description;
    std::string crate_name;
};

// Raw pixels: 4 bytes a pixel (red, green, blue, alpha), rows top to bottom.
struct WindowIcon {
    std::vector<std::uint8_t> rgba;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

struct Configuration {
    // Identity.
    std::string product_name;
    std::string main_binary_name;
    std::string version;
    // Names the application's directory inside the user's data directory.
    std::string identifier;

    SecurityConfig security;
    BridgeConfig bridge;
    BuildConfig build;
    BundleConfig bundle;
    // Each plugin's section, by plugin name; a plugin without one gets null.
    std::map<std::string, acl::Json> plugins;
    PackageInfo package;
    // Given to every window created without an icon of its own.
    std::optional<WindowIcon> default_window_icon;
    // The embedded pages; none: every request for an embedded page is not found.
    std::shared_ptr<const EmbeddedAssets> assets;

    acl::Manifests manifests;
    acl::ResolvedGrants grants;
};

} // namespace teskan::framework
