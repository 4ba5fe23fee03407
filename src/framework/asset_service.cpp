/*
 * Answers one private-scheme request from the embedded asset table. serve_asset looks the path up,
 * brotli-decodes the stored stream, takes the MIME type from content_type_for and copies the
 * configured security headers. Only a response whose type starts with text/html gets a
 * Content-Security-Policy header. That header is either the configured text as it stands or, when
 * modification is on, a policy built from the shared and per-page hashes plus the style nonce if
 * the page carried its placeholder. Failures come back as plain-text 404 or 500 responses, not as
 * errors.
 */
#include "framework/asset_service.h"

#include "framework/brotli.h"
#include "framework/csp.h"
#include "framework/private_scheme.h"

#include <array>

namespace teskan::framework {
namespace {

// Builds the error responses: a UTF-8 plain-text body and no extra headers.
AssetResponse plain_response(int status, std::string reason, std::string body) {
    AssetResponse response;
    response.status = status;
    response.reason = std::move(reason);
    response.content_type = "text/plain; charset=utf-8";
    response.body = std::move(body);
    return response;
}

// Replaces every occurrence and resumes the search just past the inserted text, so a `to` that
// contains `from` is not scanned again. The returned flag is what serve_asset takes as the page
// asking for a nonce.
bool replace_all(std::string& text, std::string_view from, std::string_view to) {
    bool replaced = false;
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
        replaced = true;
    }
    return replaced;
}

} // namespace

std::string_view content_type_for(std::string_view path) {
    struct Entry {
        std::string_view extension;
        std::string_view type;
    };
    static constexpr std::array<Entry, 17> table{{
        {".html", "text/html; charset=utf-8"},
        {".htm", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".json", "application/json"},
        {".webmanifest", "application/manifest+json"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".gif", "image/gif"},
        {".webp", "image/webp"},
        {".ico", "image/vnd.microsoft.icon"},
        {".wasm", "application/wasm"},
        {".woff2", "font/woff2"},
        {".txt", "text/plain; charset=utf-8"},
    }};
    // Only the last path segment is searched for a dot, so "a.b/file" gets no extension from its
    // directory. The extension keeps its dot and is compared case-sensitively, so "x.PNG" falls
    // back to octet-stream.
    std::size_t slash = path.rfind('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    std::size_t dot = name.rfind('.');
    if (dot != std::string_view::npos) {
        std::string_view extension = name.substr(dot);
        for (const Entry& entry : table) {
            if (entry.extension == extension) return entry.type;
        }
    }
    // Also the answer for a name without a dot or with an extension the table lacks.
    return "application/octet-stream";
}

AssetResponse serve_asset(const EmbeddedAssets* assets, std::string_view path, const SecurityConfig& security,
                          std::string_view style_nonce) {
    // A null table behaves like a table without the path.
    std::optional<std::string_view> compressed = assets ? assets->get(path) : std::nullopt;
    if (!compressed) return plain_response(404, "Not Found", "not found");

    Result<std::string> decoded = brotli_decode(*compressed);
    // The decoder's own error text becomes the plain-text body.
    if (!decoded) return plain_response(500, "Internal Server Error", std::move(decoded).error());

    AssetResponse response;
    response.status = 200;
    response.reason = "OK";
    response.content_type = std::string(content_type_for(path));
    response.body = std::move(decoded).value();
    // A copy, so the policy can be appended without touching the shared configuration.
    response.headers = security.headers;

    // The policy belongs to documents; the engine ignores it on scripts, styles and images.
    bool is_page = response.content_type.starts_with("text/html");
    if (is_page && security.csp) {
        if (security.csp_modification) {
            // A page admits its inline style through the nonce only when it asks for one: a nonce in
            // the style sources turns off 'unsafe-inline', which pages without one rely on.
            bool wants_nonce = replace_all(response.body, style_nonce_placeholder, style_nonce);
            // Shared hashes go first, then this path's own; `assets` is non-null here because a
            // null table already returned 404.
            std::vector<CspHash> hashes;
            for (const CspHash& hash : assets->shared_hashes())
                hashes.push_back(hash);
            for (const CspHash& hash : assets->page_hashes(path))
                hashes.push_back(hash);
            response.headers.emplace_back(
                "Content-Security-Policy",
                assemble_csp(*security.csp, hashes, wants_nonce ? style_nonce : ""));
        } else {
            // Without modification the configured policy is sent verbatim, and any placeholder
            // stays in the body untouched.
            response.headers.emplace_back("Content-Security-Policy", *security.csp);
        }
    }
    return response;
}

} // namespace teskan::framework
