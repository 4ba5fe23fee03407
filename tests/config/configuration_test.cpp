/*
 * Checks the configuration built from the embedded asset table against fixed expectations. These
 * cover the exact content security policy, identity and security flags, package metadata, bundle
 * icons present under the source tree, and a raw RGBA window icon matching the committed PNG pixel
 * for pixel. The embedded pages and the manifest count are checked too. All tests share one
 * configuration built on first use.
 */
#include "config/build_configuration.h"
#include "framework/gobject_ptr.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace teskan::config {
namespace {

const framework::Configuration& configuration() {
    // A function-local static builds the configuration once, in the first test that asks, and
    // every later test reads the same object.
    static const framework::Configuration config = build_configuration(embedded_asset_table());
    return config;
}

TEST(Configuration, PolicyIsTheExactText) {
    const std::string expected =
        "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; "
        "font-src 'self' data:; connect-src 'self' ipc: http://ipc.localhost https: http://localhost:* "
        "http://127.0.0.1:* http://10.0.2.2:*; worker-src 'self' blob:; object-src 'none'; base-uri 'none'; "
        "form-action 'none'; frame-ancestors 'none'; frame-src 'none'";
    ASSERT_TRUE(configuration().security.csp);
    const std::string& csp = *configuration().security.csp;
    EXPECT_EQ(csp, expected);
    EXPECT_NE(csp.back(), ';');
}

TEST(Configuration, SecurityAndIdentity) {
    const auto& config = configuration();
    EXPECT_EQ(config.product_name, "TESKAN");
    EXPECT_EQ(config.main_binary_name, "teskan-desktop");
    EXPECT_EQ(config.version, "0.1.0");
    EXPECT_EQ(config.identifier, "org.holloweskarn.teskan");
    EXPECT_FALSE(config.security.dev_csp);
    EXPECT_TRUE(config.security.freeze_prototype);
    EXPECT_TRUE(config.security.csp_modification);
    EXPECT_TRUE(config.security.headers.empty());
    EXPECT_EQ(config.build.frontend_dist, "../frontend");
    EXPECT_TRUE(config.plugins.empty());
}

TEST(Configuration, PackageInformation) {
    const auto& package = configuration().package;
    EXPECT_EQ(package.name, "TESKAN");
    EXPECT_EQ(package.version.major, 0u);
    EXPECT_EQ(package.version.minor, 1u);
    EXPECT_EQ(package.version.patch, 0u);
    EXPECT_TRUE(package.version.pre.empty());
    EXPECT_TRUE(package.version.build.empty());
    EXPECT_EQ(package.authors, "");
    EXPECT_EQ(package.description,
              "TESKAN native shell: desktop (Windows, macOS, Linux) and mobile (Android, iOS)");
    EXPECT_EQ(package.crate_name, "teskan-native");
}

TEST(Configuration, PackagingIconsInOrderAndPresent) {
    const auto& bundle = configuration().bundle;
    EXPECT_TRUE(bundle.active);
    const std::vector<std::string> expected = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                               "icons/icon.icns", "icons/icon.ico"};
    EXPECT_EQ(bundle.icons, expected);
    for (const auto& icon : bundle.icons) {
        // Icon paths are relative to TESKAN_SOURCE_DIR, and each must be a regular file, not just
        // a listed name.
        std::string path = std::string(TESKAN_SOURCE_DIR) + "/" + icon;
        EXPECT_TRUE(g_file_test(path.c_str(), G_FILE_TEST_IS_REGULAR)) << path;
    }
}

// The window icon is drawn at build time by the script that drew the committed icons: if the script
// changes and the icons are not redrawn, the two no longer agree.
TEST(Configuration, DefaultWindowIconIsTheCommittedMarkAsRawRgba) {
    const auto& icon = configuration().default_window_icon;
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->width, 32u);
    EXPECT_EQ(icon->height, 32u);
    // 32 × 32 pixels × 4 bytes = 4096, one RGBA quadruple per pixel with no padding between rows.
    ASSERT_EQ(icon->rgba.size(), 4096u);

    std::string path = std::string(TESKAN_SOURCE_DIR) + "/icons/32x32.png";
    GError* error = nullptr;
    framework::GObjectPtr<GdkPixbuf> png(gdk_pixbuf_new_from_file(path.c_str(), &error));
    framework::GErrorPtr owned_error(error);
    ASSERT_TRUE(png) << (owned_error ? owned_error->message : "no pixbuf");
    ASSERT_EQ(gdk_pixbuf_get_width(png.get()), 32);
    ASSERT_EQ(gdk_pixbuf_get_height(png.get()), 32);
    ASSERT_TRUE(gdk_pixbuf_get_has_alpha(png.get()));
    const guchar* pixels = gdk_pixbuf_get_pixels(png.get());
    // Pixbuf rows may be padded, so each PNG row starts at row * stride, while embedded rows are
    // packed at 32 * 4 = 128 bytes.
    const int stride = gdk_pixbuf_get_rowstride(png.get());
    for (int row = 0; row < 32; ++row) {
        std::vector<std::uint8_t> from_png(pixels + row * stride, pixels + row * stride + 32 * 4);
        std::vector<std::uint8_t> embedded(icon->rgba.begin() + row * 128,
                                           icon->rgba.begin() + (row + 1) * 128);
        ASSERT_EQ(embedded, from_png) << "row " << row;
    }
    // A mark, not an empty square: some pixels are transparent (the corners), some opaque.
    EXPECT_EQ(icon->rgba[3], 0);
    EXPECT_EQ(icon->rgba[16 * 128 + 16 * 4 + 3], 255);
}

TEST(Configuration, CarriesTheEmbeddedPages) {
    const auto& assets = configuration().assets;
    ASSERT_TRUE(assets);
    // The configuration carries the same two pages, and no shared hashes, as the table it was
    // built from.
    EXPECT_EQ(assets->paths(), (std::vector<std::string>{"/index.html", "/probe.html"}));
    EXPECT_TRUE(assets->shared_hashes().empty());
}

TEST(Configuration, ManifestsAreTheAppsFirstThenTheThirteen) {
    const auto& manifests = configuration().manifests;
    ASSERT_EQ(manifests.size(), 14u);
    EXPECT_EQ(manifests.begin()->first, "__app-acl__");
}

} // namespace
} // namespace teskan::config
