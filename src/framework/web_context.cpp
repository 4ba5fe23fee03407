#include "base/data_directory.h"
#include "framework/app_internal.h"
#include "framework/asset_service.h"
#include "framework/bridge/bridge.h"
#include "framework/main_thread.h"
#include "framework/private_scheme.h"
#include "framework/random_token.h"
#include "framework/scheme_response.h"

namespace teskan::framework {
namespace {

// What the scheme handler needs; owned by the web context through the destroy-notify.
struct AssetSource {
    std::shared_ptr<const EmbeddedAssets> assets;
    SecurityConfig security;
};

bool is_private_host(const char* uri) {
    std::unique_ptr<GUri, CFree<g_uri_unref>> parsed(g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr));
    const char* host = parsed ? g_uri_get_host(parsed.get()) : nullptr;
    return host && std::string_view(host) == "localhost";
}

void finish(WebKitURISchemeRequest* request, AssetResponse asset) {
    SchemeResponse response;
    response.status = static_cast<guint>(asset.status);
    response.reason = std::move(asset.reason);
    response.content_type = std::move(asset.content_type);
    response.body.push_back(body_chunk(std::move(asset.body)));
    response.headers = std::move(asset.headers);
    finish_scheme_request(request, response);
}

void on_private_request(WebKitURISchemeRequest* request, gpointer data) noexcept {
    guard_callback([&] {
        const auto& source = *static_cast<const AssetSource*>(data);
        // Only the one origin the pages are given; any other host of the scheme is not ours.
        if (!is_private_host(webkit_uri_scheme_request_get_uri(request))) {
            finish(request, serve_asset(nullptr, "", source.security, ""));
            return;
        }
        const char* path = webkit_uri_scheme_request_get_path(request);
        if (path && Bridge::serves(path)) return Bridge::serve(request);
        finish(request,
               serve_asset(source.assets.get(), path ? path : "", source.security, random_token(16)));
    });
}

} // namespace

Result<GObjectPtr<WebKitWebContext>> make_web_context(const Configuration& config) {
    GObjectPtr<WebKitWebsiteDataManager> website_data;
    Result<std::string> directory = config.identifier.empty()
                                        ? Result<std::string>(Err(std::string("no identifier")))
                                        : application_data_directory(config.identifier);
    if (directory) {
        std::string base = join_path(*directory, "webview");
        website_data.reset(WEBKIT_WEBSITE_DATA_MANAGER(
            g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", base.c_str(),
                         "base-cache-directory", join_path(base, "cache").c_str(), nullptr)));
    } else {
        // Without a place of its own the web view keeps nothing once the program ends.
        website_data.reset(webkit_website_data_manager_new_ephemeral());
    }
    GObjectPtr<WebKitWebContext> context(
        webkit_web_context_new_with_website_data_manager(website_data.get()));
    if (!context) return Err(std::string("the web context cannot be created"));

    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context.get());
    const std::string scheme(private_scheme);
    // Secure: the pages are a secure context (IndexedDB, WebCrypto). CORS-enabled: fetches between
    // the pages and to them work as over https.
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
    webkit_web_context_register_uri_scheme(
        context.get(), scheme.c_str(), on_private_request, new AssetSource{config.assets, config.security},
        +[](gpointer data) noexcept { delete static_cast<AssetSource*>(data); });
    return context;
}

} // namespace teskan::framework
