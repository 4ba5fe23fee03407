#include "config/build_configuration.h"

#include "base/panic.h"
#include "config/app_acl.h"
#include "config/embedded_data.h"
#include "config/framework_manifests.h"
#include "config/security_policy.h"
#include "config/semver.h"

#include <memory>
#include <string>

namespace teskan::config {
namespace {

constexpr std::uint32_t window_icon_size = 32;

framework::SemVer read_version(std::string_view text, std::source_location where) {
    auto version = parse_version(text);
    if (!version) panic(std::move(version).error(), where);
    return std::move(*version);
}

framework::WindowIcon default_window_icon(std::source_location where) {
    auto rgba = embedded::default_window_icon_rgba();
    if (rgba.size() != std::size_t{window_icon_size} * window_icon_size * 4)
        panic("the embedded window icon holds " + std::to_string(rgba.size()) + " bytes, not 32x32 RGBA",
              where);
    return framework::WindowIcon{std::vector<std::uint8_t>(rgba.begin(), rgba.end()), window_icon_size,
                                 window_icon_size};
}

} // namespace

framework::Configuration build_configuration(EmbeddedAssetTable assets, std::source_location where) {
    framework::Configuration config;
    config.product_name = product_name;
    config.main_binary_name = "teskan-desktop";
    config.version = version_text;
    config.identifier = identifier;

    config.security.csp = std::string(content_security_policy);
    config.security.dev_csp = std::nullopt;
    config.security.freeze_prototype = true;
    config.security.csp_modification = true;

    config.build.frontend_dist = "../frontend";

    config.bundle.active = true;
    config.bundle.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                           "icons/icon.ico"};

    config.assets = std::make_shared<const EmbeddedAssetTable>(std::move(assets));

    config.package.name = product_name;
    config.package.version = read_version(version_text, where);
    config.package.authors = "";
    config.package.description =
        "TESKAN native shell: desktop (Windows, macOS, Linux) and mobile (Android, iOS)";
    config.package.crate_name = "teskan-native";

    config.manifests.emplace(framework::acl::app_manifest_key, app_manifest());
    config.manifests.merge(framework_manifests());
    config.grants = build_time_grants(where);

    config.default_window_icon = default_window_icon(where);
    return config;
}

} // namespace teskan::config
