#pragma once
// The content-security policy of the embedded pages.
//
// Pages load scripts only from their own origin (an inline script is admitted by the hash the
// framework adds when it serves the page); they may connect to their own origin, the command channel,
// any https server, and over plain http only to this machine and to the host as the Android emulator
// sees it (10.0.2.2), so that a developer's local server works; nothing may frame them.

#include <string_view>

namespace teskan::config {

inline constexpr std::string_view content_security_policy =
    "default-src 'self'; "
    "script-src 'self'; "
    "style-src 'self' 'unsafe-inline'; "
    "img-src 'self' data:; "
    "font-src 'self' data:; "
    "connect-src 'self' ipc: http://ipc.localhost https: http://localhost:* http://127.0.0.1:* "
    "http://10.0.2.2:*; "
    "worker-src 'self' blob:; "
    "object-src 'none'; "
    "base-uri 'none'; "
    "form-action 'none'; "
    "frame-ancestors 'none'; "
    "frame-src 'none'";

} // namespace teskan::config
