#pragma once
// A capability: which permissions the pages of which windows (or web views) hold, for local pages
// and for remote pages whose URL matches one of the patterns.

#include <optional>
#include <string>
#include <vector>

namespace teskan::framework::acl {

struct Capability {
    std::string identifier;
    std::string description;
    bool local = true;                    // the grant applies to pages served from the embedded table
    std::vector<std::string> remote_urls; // URL patterns (url_pattern.h); each adds a remote context
    std::vector<std::string> windows;     // glob patterns (glob.h) on window labels
    std::vector<std::string> webviews;    // glob patterns on web-view labels
    // "allow-x" names a permission or set of the application's manifest; "fs:allow-x" one of manifest
    // "fs"; "core:path:default" the default set of "core:path" (the manifest key is everything before
    // the last colon).
    std::vector<std::string> permissions;
    std::optional<std::vector<std::string>> platforms; // none: every platform
};

} // namespace teskan::framework::acl
