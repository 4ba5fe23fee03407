/*
 * Checks the embedded page table and the build tool that makes it against independent code. Each
 * page under frontend/ must come back from the table Brotli-compressed and decode to the file's
 * bytes. Its one inline script's CSP hash must match SHA-256 and Base64 computed with OpenSSL. The
 * tool's pieces are also tested alone: hashing, compression round trips, finding inline scripts,
 * refusing unterminated markup and refusing duplicate page paths.
 */
#include "config/embedded_asset_table.h"
#include "tools/asset_embedding.h"

#include <brotli/decode.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace teskan::config {
namespace {

// Reads a file under the source tree as bytes; a missing file yields an empty string, which
// callers assert against.
std::string read_source_file(const std::string& relative) {
    std::ifstream in(std::string(TESKAN_SOURCE_DIR) + "/" + relative, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string brotli_decode(std::string_view compressed) {
    BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    std::string out;
    const auto* next_in = reinterpret_cast<const std::uint8_t*>(compressed.data());
    std::size_t available_in = compressed.size();
    BrotliDecoderResult result;
    // Decodes in 4 KiB pieces, looping while the decoder reports its output buffer full; each pass
    // appends only the bytes actually written.
    do {
        std::uint8_t buffer[4096];
        std::uint8_t* next_out = buffer;
        std::size_t available_out = sizeof buffer;
        result =
            BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out, &next_out, nullptr);
        out.append(reinterpret_cast<char*>(buffer), sizeof buffer - available_out);
    } while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
    BrotliDecoderDestroyInstance(state);
    // A failed or truncated stream, or input left over after it, returns a text no real page
    // equals, so the comparison fails with a readable value.
    if (result != BROTLI_DECODER_RESULT_SUCCESS || available_in != 0)
        return "<not one complete Brotli stream>";
    return out;
}

// SHA-256 and Base64 from OpenSSL, so the build tool's GLib-based hash is checked against another
// implementation.
std::string openssl_csp_sha256(std::string_view text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EXPECT_EQ(EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr), 1);
    // A 32-byte digest encodes to 44 Base64 characters plus a NUL, well inside 64 bytes. With
    // "'sha256-" and the closing quote, the result is 53 characters.
    unsigned char encoded[64] = {};
    int encoded_length = EVP_EncodeBlock(encoded, digest, static_cast<int>(length));
    return "'sha256-" +
           std::string(reinterpret_cast<char*>(encoded), static_cast<std::size_t>(encoded_length)) + "'";
}

// The pages keep their one script in a bare <script> element, so a plain search finds its text.
std::string script_text(const std::string& page) {
    std::size_t open = page.find("<script>");
    std::size_t close = page.find("</script>");
    if (open == std::string::npos || close == std::string::npos || close < open) return "<no inline script>";
    // 8 is the length of "<script>", so the substring starts just after the opening tag and ends
    // before the closing one.
    return page.substr(open + 8, close - open - 8);
}

TEST(EmbeddedPages, TableHoldsEachPageCompressedWithItsScriptHash) {
    const EmbeddedAssetTable table = embedded_asset_table();
    EXPECT_EQ(table.paths(), (std::vector<std::string>{"/index.html", "/probe.html"}));
    EXPECT_TRUE(table.shared_hashes().empty());
    for (const char* name : {"index.html", "probe.html"}) {
        const std::string path = std::string("/") + name;
        const std::string page = read_source_file(std::string("frontend/") + name);
        ASSERT_FALSE(page.empty()) << name;

        auto compressed = table.get(path);
        ASSERT_TRUE(compressed) << path;
        EXPECT_LT(compressed->size(), page.size()) << path;
        EXPECT_EQ(brotli_decode(*compressed), page) << path;

        auto hashes = table.page_hashes(path);
        ASSERT_EQ(hashes.size(), 1u) << path;
        EXPECT_EQ(hashes[0].kind, framework::CspHash::Script);
        EXPECT_EQ(hashes[0].text.size(), 53u) << hashes[0].text;
        EXPECT_EQ(hashes[0].text, openssl_csp_sha256(script_text(page))) << path;
    }
}

TEST(EmbeddedPages, LookupIsByExactPath) {
    const EmbeddedAssetTable table = embedded_asset_table();
    for (const char* path :
         {"index.html", "/index.htm", "/INDEX.HTML", "/index.html/", "//index.html", "/", ""}) {
        // Lookup does no normalising: a missing slash, another extension, other case, a trailing
        // or doubled slash, the root and the empty path all miss.
        EXPECT_FALSE(table.get(path)) << path;
        EXPECT_TRUE(table.page_hashes(path).empty()) << path;
    }
}

TEST(AssetTool, HashMatchesAnIndependentSha256) {
    // The texts include the empty string, non-ASCII bytes and an embedded NUL, so hashing must
    // follow the given length, not a terminator.
    for (std::string_view text :
         {std::string_view(""), std::string_view("abc"), std::string_view("\n  console.log(\"é\");\n"),
          std::string_view("a\0b", 3)}) {
        std::string hash = tools::csp_sha256(text);
        EXPECT_EQ(hash.size(), 53u);
        EXPECT_EQ(hash, openssl_csp_sha256(text));
    }
    // One literal pins the output for "abc" without relying on OpenSSL.
    EXPECT_EQ(tools::csp_sha256("abc"), "'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='");
}

TEST(AssetTool, CompressionRoundTrips) {
    std::string large;
    for (int i = 0; i < 20000; ++i)
        large += "line " + std::to_string(i) + " — «text»\n";
    // Empty input, a single byte, about 20 000 lines of repetitive multibyte text and raw
    // non-UTF-8 bytes must all survive compression and decompression.
    for (const std::string& data : {std::string(), std::string("x"), large, std::string("\0\xff\x80", 3)})
        EXPECT_EQ(brotli_decode(tools::brotli_compress(data)), data);
}

struct ScriptCase {
    const char* name;
    const char* html;
    std::vector<std::string> expected;
};

TEST(AssetTool, FindsInlineScriptsExactlyAsStored) {
    // Expected texts are exactly what lies between the tags. Tag names match without regard to
    // case, quoted attributes may hold '>', and scripts with src are skipped. Comments hide their
    // contents, and only elements named script count.
    const ScriptCase cases[] = {
        {"plain", "<p>x</p><script>\n  go();\n</script>", {"\n  go();\n"}},
        {"attributes and case", "<SCRIPT type=\"module\" nonce='n'>a</Script >", {"a"}},
        {"quoted >", "<script data-x=\"a>b\">c</script>", {"c"}},
        {"external skipped", "<script src=\"app.js\"></script><script>b</script>", {"b"}},
        {"unquoted src skipped", "<script defer src=app.js></script>", {}},
        {"in a comment", "<!-- <script>old</script> --><script>new</script>", {"new"}},
        {"markup inside", "<script>if (a < b) x = '<p>';</script>", {"if (a < b) x = '<p>';"}},
        {"not a script tag", "<scripts>x</scripts><noscript>y</noscript>", {}},
        {"two", "<script>1</script><div></div><script>2</script>", {"1", "2"}},
    };
    for (const ScriptCase& c : cases) {
        auto scripts = tools::inline_scripts(c.html);
        ASSERT_TRUE(scripts) << c.name << ": " << scripts.error();
        EXPECT_EQ(std::vector<std::string>(scripts->begin(), scripts->end()), c.expected) << c.name;
    }
}

TEST(AssetTool, RefusesUnterminatedMarkup) {
    // An unclosed script element, an unclosed quoted attribute and an unclosed comment each make
    // inline_scripts fail.
    for (const char* html : {"<script>never closed", "<script type=\"x>never", "<!-- <script>x</script>"}) {
        auto scripts = tools::inline_scripts(html);
        EXPECT_FALSE(scripts) << html;
    }
}

TEST(AssetTool, GeneratedSourceRefusesTheSamePathTwice) {
    // Two pages under one path with different contents; the error text must name the path.
    std::vector<tools::PreparedPage> pages = {{"/a.html", "x", {}}, {"/a.html", "y", {}}};
    auto source = tools::pages_source(pages);
    ASSERT_FALSE(source);
    EXPECT_NE(source.error().find("/a.html"), std::string::npos);
}

} // namespace
} // namespace teskan::config
