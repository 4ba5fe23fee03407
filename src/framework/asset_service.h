#pragma once
// What the private scheme answers for one request path of the embedded table. No GTK here.

#include "framework/configuration.h"
#include "framework/embedded_assets.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace teskan::framework {

struct AssetResponse {
    int status = 200;
    std::string reason; // "OK", "Not Found", ...
    std::string content_type;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
};

// The MIME type the asset is served with, by the path's extension.
std::string_view content_type_for(std::string_view path);

// Looks the path up exactly, decodes it and, for an HTML page, adds the Content-Security-Policy
// header: the configured policy with the shared and page hashes and, when the page carries the
// style-nonce placeholder, `style_nonce` in the placeholder's place and in the style sources.
// A path the table lacks is 404; a stream that does not decode is 500.
AssetResponse serve_asset(const EmbeddedAssets* assets, std::string_view path, const SecurityConfig& security,
                          std::string_view style_nonce);

} // namespace teskan::framework
