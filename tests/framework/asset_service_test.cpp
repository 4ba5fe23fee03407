/*
 * Tests serve_asset and content_type_for against a TestAssets store of compressed pages, one raw
 * entry that is not brotli, and a shared CSP hash. Each test calls serve_asset with the store, a
 * path, a SecurityConfig and a nonce, then checks the status, content type, body and headers. The
 * tests cover how the policy gains the page's own hashes, the shared hash and the nonce, when the
 * nonce is left out, and how lookup failures become 404 and 500 statuses.
 */
#include "framework/asset_service.h"
#include "framework/private_scheme.h"
#include "test_assets.h"

#include <gtest/gtest.h>

namespace teskan::framework {
namespace {

using testing::TestAssets;

const std::string policy = "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'";
const std::string script_hash = "'sha256-AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA='";
const std::string shared_hash = "'sha256-BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB='";

// Compares header names exactly, case included, and returns the first match. A missing header
// comes back as the marker "(absent)", so a test can check that a header is missing with a plain
// string comparison.
std::string header(const AssetResponse& response, std::string_view name) {
    for (const auto& [key, value] : response.headers) {
        if (key == name) return value;
    }
    return "(absent)";
}

SecurityConfig security_with_policy() {
    SecurityConfig security;
    security.csp = policy;
    return security;
}

class AssetServiceTest : public ::testing::Test {
  protected:
    // Only /index.html has both the nonce placeholder and a page hash. /plain.html has neither,
    // /app.js holds the placeholder but is not a page, and /broken.html holds raw bytes that fail
    // to decompress.
    AssetServiceTest() {
        assets
            .page("/index.html",
                  "<style nonce=\"" + std::string(style_nonce_placeholder) +
                      "\">p{}</style><script>run()</script>",
                  {CspHash{CspHash::Script, script_hash}})
            .page("/plain.html", "<style>p{}</style>")
            .page("/app.js", "console.log('" + std::string(style_nonce_placeholder) + "')")
            .raw("/broken.html", "this is not brotli")
            .shared(CspHash{CspHash::Script, shared_hash});
    }
    TestAssets assets;
};

TEST_F(AssetServiceTest, PageGetsItsHashesAndTheNonceInPlaceOfThePlaceholder) {
    AssetResponse response = serve_asset(&assets, "/index.html", security_with_policy(), "n0nce");
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.content_type, "text/html; charset=utf-8");
    EXPECT_EQ(response.body, "<style nonce=\"n0nce\">p{}</style><script>run()</script>");
    // The shared hash comes before the page's own hash, both go after the existing script-src
    // sources, and 'nonce-n0nce' goes after 'unsafe-inline' in style-src.
    EXPECT_EQ(header(response, "Content-Security-Policy"),
              "default-src 'self'; script-src 'self' " + shared_hash + " " + script_hash +
                  "; style-src 'self' 'unsafe-inline' 'nonce-n0nce'");
}

TEST_F(AssetServiceTest, PageWithoutPlaceholderKeepsUnsafeInlineStyles) {
    // A nonce in the style sources would switch 'unsafe-inline' off for a page that relies on it.
    AssetResponse response = serve_asset(&assets, "/plain.html", security_with_policy(), "n0nce");
    EXPECT_EQ(response.body, "<style>p{}</style>");
    EXPECT_EQ(header(response, "Content-Security-Policy").find("nonce"), std::string::npos);
}

TEST_F(AssetServiceTest, PolicyAndNonceOnlyForPages) {
    // For a script asset, the placeholder text stays in the body unreplaced and no policy header
    // is added.
    AssetResponse response = serve_asset(&assets, "/app.js", security_with_policy(), "n0nce");
    EXPECT_EQ(response.content_type, "text/javascript; charset=utf-8");
    EXPECT_EQ(header(response, "Content-Security-Policy"), "(absent)");
    EXPECT_NE(response.body.find(style_nonce_placeholder), std::string::npos);
}

TEST_F(AssetServiceTest, SettingsThatTurnThePolicyOffOrLeaveItAlone) {
    SecurityConfig unmodified = security_with_policy();
    unmodified.csp_modification = false;
    unmodified.headers = {{"X-Extra", "1"}};
    // With csp_modification false, the configured policy goes out verbatim, and extra configured
    // headers are still added.
    AssetResponse response = serve_asset(&assets, "/index.html", unmodified, "n0nce");
    EXPECT_EQ(header(response, "Content-Security-Policy"), policy);
    EXPECT_EQ(header(response, "X-Extra"), "1");

    AssetResponse without_policy = serve_asset(&assets, "/index.html", SecurityConfig{}, "n0nce");
    EXPECT_EQ(header(without_policy, "Content-Security-Policy"), "(absent)");
}

TEST_F(AssetServiceTest, LookupIsExactAndFailuresAreStatuses) {
    struct Case {
        const char* path;
        int status;
    };
    for (const Case& c : {Case{"/index.html", 200}, Case{"/", 404}, Case{"", 404}, Case{"index.html", 404},
                          Case{"/INDEX.html", 404}, Case{"/index.html/", 404}, Case{"/missing.html", 404},
                          Case{"/broken.html", 500}}) {
        // Lookup uses no index fallback for "/", no case folding, no trailing-slash tolerance and
        // no relative paths. A stored entry that cannot be decoded gives 500, not 404.
        EXPECT_EQ(serve_asset(&assets, c.path, security_with_policy(), "n").status, c.status) << c.path;
    }
    // A null asset store counts as not found rather than as an error.
    EXPECT_EQ(serve_asset(nullptr, "/index.html", security_with_policy(), "n").status, 404);
}

TEST(ContentType, ByExtension) {
    struct Case {
        const char* path;
        const char* type;
    };
    for (const Case& c :
         {Case{"/a.html", "text/html; charset=utf-8"}, Case{"/x/y.css", "text/css; charset=utf-8"},
          Case{"/m.mjs", "text/javascript; charset=utf-8"}, Case{"/i.svg", "image/svg+xml"},
          Case{"/dir.html/file", "application/octet-stream"}, Case{"/noext", "application/octet-stream"}}) {
        // Only the extension of the last path segment counts, so "/dir.html/file" falls back to
        // application/octet-stream. ".mjs" is typed as JavaScript.
        EXPECT_EQ(content_type_for(c.path), c.type) << c.path;
    }
}

} // namespace
} // namespace teskan::framework
