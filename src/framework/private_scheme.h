#pragma once
// Where the framework serves the embedded pages.

#include <string_view>

namespace teskan::framework {

// Embedded pages live at "teskan://localhost/<path>". The scheme is registered as secure, so the
// pages are a secure context.
inline constexpr std::string_view private_scheme = "teskan";
inline constexpr std::string_view private_scheme_origin = "teskan://localhost";
// The host the embedded pages would have in an http or https form of their address. The framework
// serves only the scheme form; navigation policies accept both.
inline constexpr std::string_view private_local_host = "teskan.localhost";

// What an embedded page writes as the nonce of its inline style element; the asset service puts a
// fresh nonce in its place and adds that nonce to the page's style sources.
inline constexpr std::string_view style_nonce_placeholder = "__TESKAN_STYLE_NONCE__";

} // namespace teskan::framework
