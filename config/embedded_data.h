#pragma once
// The data that the build embeds into the program: the pages of frontend/ compressed with Brotli and
// the hashes of their inline scripts, and the default window icon. The definitions are generated
// into the build tree by tools/embed_assets; nothing here is read from disk while the program runs.

#include <span>
#include <string_view>

namespace teskan::config::embedded {

// A content-security source expression of a page, "'sha256-' + base64 + "'"".
struct PageHash {
    enum Kind { Script, Style } kind;
    std::string_view text;
};

struct Page {
    std::string_view path;       // request path, "/index.html"
    std::string_view compressed; // a Brotli stream, no further framing
    std::span<const PageHash> hashes;
};

// In bytewise order of path.
std::span<const Page> pages();

// 32 by 32 pixels, RGBA, rows top to bottom.
std::span<const unsigned char> default_window_icon_rgba();

} // namespace teskan::config::embedded
