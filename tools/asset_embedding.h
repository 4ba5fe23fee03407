#pragma once
// What the build does to a page before the program carries it: find its inline scripts, hash them for
// the content-security policy, compress the page, and write the C++ source that holds the result.

#include "base/result.h"

#include <string>
#include <string_view>
#include <vector>

namespace teskan::tools {

// The text of every inline script of an HTML page, in document order: the bytes between the end of
// the opening <script ...> tag and the start of its </script>, exactly as stored. Scripts with a
// "src" attribute and anything inside comments are skipped. An unterminated tag, comment or script
// is an error that names the offset.
Result<std::vector<std::string_view>> inline_scripts(std::string_view html);

// "'sha256-" + standard Base64 (padded) of the SHA-256 digest + "'": 53 characters.
std::string csp_sha256(std::string_view text);

// One Brotli stream at quality 11 (the densest), window 22, tuned for text.
std::string brotli_compress(std::string_view data);

struct PreparedPage {
    std::string path;       // request path, "/index.html"
    std::string compressed; // brotli_compress of the page
    std::vector<std::string> script_hashes;
};

// Compresses the page and hashes each inline script.
Result<PreparedPage> prepare_page(std::string path, std::string_view html);

// A C++ source that defines teskan::config::embedded::pages() (config/embedded_data.h) for these
// pages, sorted by path. Two pages with the same path are an error.
Result<std::string> pages_source(std::vector<PreparedPage> pages);

// A C++ source that defines `std::span<const unsigned char> teskan::config::embedded::<function>()`
// returning these bytes.
std::string bytes_source(std::string_view function, std::string_view bytes);

} // namespace teskan::tools
