#include "tools/asset_embedding.h"

#include <brotli/encode.h>
#include <glib.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>

namespace teskan::tools {
namespace {

char ascii_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool starts_with_ci(std::string_view text, std::size_t at, std::string_view prefix) {
    if (text.size() - at < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (ascii_lower(text[at + i]) != prefix[i]) return false;
    }
    return true;
}

std::size_t find_ci(std::string_view text, std::size_t from, std::string_view needle) {
    for (std::size_t at = from; at + needle.size() <= text.size(); ++at) {
        if (starts_with_ci(text, at, needle)) return at;
    }
    return std::string_view::npos;
}

bool is_html_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

struct OpeningTag {
    std::size_t end = 0; // one past the closing '>'
    bool has_src = false;
};

// Reads the attributes of a tag whose name ends at `at`, honouring quoted values (a quoted ">" does
// not end the tag).
std::optional<OpeningTag> read_opening_tag(std::string_view html, std::size_t at) {
    OpeningTag tag;
    std::size_t i = at;
    while (i < html.size()) {
        char c = html[i];
        if (c == '>') {
            tag.end = i + 1;
            return tag;
        }
        if (is_html_space(c) || c == '/') {
            ++i;
            continue;
        }
        std::size_t name_start = i;
        while (i < html.size() && !is_html_space(html[i]) && html[i] != '=' && html[i] != '>' &&
               html[i] != '/')
            ++i;
        std::string name;
        for (std::size_t k = name_start; k < i; ++k)
            name += ascii_lower(html[k]);
        if (name == "src") tag.has_src = true;
        while (i < html.size() && is_html_space(html[i]))
            ++i;
        if (i < html.size() && html[i] == '=') {
            ++i;
            while (i < html.size() && is_html_space(html[i]))
                ++i;
            if (i < html.size() && (html[i] == '"' || html[i] == '\'')) {
                std::size_t close = html.find(html[i], i + 1);
                if (close == std::string_view::npos) return std::nullopt;
                i = close + 1;
            } else {
                while (i < html.size() && !is_html_space(html[i]) && html[i] != '>')
                    ++i;
            }
        }
    }
    return std::nullopt;
}

std::string at_offset(std::string_view what, std::size_t offset) {
    return std::string(what) + " at byte " + std::to_string(offset);
}

template <auto Fn> struct CFree {
    void operator()(auto* p) const noexcept { Fn(p); }
};
using GChecksumPtr = std::unique_ptr<GChecksum, CFree<g_checksum_free>>;
using GCharPtr = std::unique_ptr<char, CFree<g_free>>;

void append_byte_list(std::string& out, std::string_view bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        auto b = static_cast<unsigned char>(bytes[i]);
        out += (i % 16 == 0) ? "\n    " : " ";
        out += "0x";
        out += digits[b >> 4];
        out += digits[b & 0xf];
        out += ',';
    }
    out += '\n';
}

// A C++ string literal for text that is printable ASCII (hashes and paths).
std::string quoted(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

bool printable_ascii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7f; });
}

constexpr std::string_view generated_banner =
    "// Generated at build time by tools/embed_assets. Do not edit: change the inputs instead.\n";

} // namespace

Result<std::vector<std::string_view>> inline_scripts(std::string_view html) {
    std::vector<std::string_view> scripts;
    std::size_t pos = 0;
    while ((pos = html.find('<', pos)) != std::string_view::npos) {
        if (html.substr(pos, 4) == "<!--") {
            std::size_t end = html.find("-->", pos + 4);
            if (end == std::string_view::npos) return Err(at_offset("unterminated comment", pos));
            pos = end + 3;
            continue;
        }
        constexpr std::string_view open = "<script";
        std::size_t after_name = pos + open.size();
        if (!starts_with_ci(html, pos, open) ||
            (after_name < html.size() && !is_html_space(html[after_name]) && html[after_name] != '>' &&
             html[after_name] != '/')) {
            ++pos;
            continue;
        }
        auto tag = read_opening_tag(html, after_name);
        if (!tag) return Err(at_offset("unterminated <script> tag", pos));
        std::size_t close = find_ci(html, tag->end, "</script");
        if (close == std::string_view::npos) return Err(at_offset("<script> without </script>", pos));
        if (!tag->has_src) scripts.push_back(html.substr(tag->end, close - tag->end));
        pos = close + 1;
    }
    return scripts;
}

std::string csp_sha256(std::string_view text) {
    GChecksumPtr checksum(g_checksum_new(G_CHECKSUM_SHA256));
    g_checksum_update(checksum.get(), reinterpret_cast<const guchar*>(text.data()),
                      static_cast<gssize>(text.size()));
    guint8 digest[32];
    gsize length = sizeof digest;
    g_checksum_get_digest(checksum.get(), digest, &length);
    GCharPtr encoded(g_base64_encode(digest, length));
    return "'sha256-" + std::string(encoded.get()) + "'";
}

std::string brotli_compress(std::string_view data) {
    std::string out(BrotliEncoderMaxCompressedSize(data.size()), '\0');
    std::size_t size = out.size();
    bool ok = BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, data.size(),
                                    reinterpret_cast<const std::uint8_t*>(data.data()), &size,
                                    reinterpret_cast<std::uint8_t*>(out.data()));
    // The bound above is what the encoder guarantees to fit; failing within it means the library is broken.
    if (!ok) std::abort();
    out.resize(size);
    return out;
}

Result<PreparedPage> prepare_page(std::string path, std::string_view html) {
    auto scripts = inline_scripts(html);
    if (!scripts) return Err(path + ": " + scripts.error());
    PreparedPage page{std::move(path), brotli_compress(html), {}};
    for (std::string_view script : *scripts)
        page.script_hashes.push_back(csp_sha256(script));
    return page;
}

Result<std::string> pages_source(std::vector<PreparedPage> pages) {
    std::sort(pages.begin(), pages.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
    for (std::size_t i = 0; i < pages.size(); ++i) {
        if (!printable_ascii(pages[i].path)) return Err("page path is not printable ASCII: " + pages[i].path);
        if (i > 0 && pages[i].path == pages[i - 1].path)
            return Err("page path given twice: " + pages[i].path);
    }

    std::string out(generated_banner);
    out += "#include \"config/embedded_data.h\"\n\nnamespace teskan::config::embedded {\nnamespace {\n";
    for (std::size_t i = 0; i < pages.size(); ++i) {
        const std::string n = std::to_string(i);
        out += "\n// " + pages[i].path + "\nconst unsigned char page_" + n + "[] = {";
        append_byte_list(out, pages[i].compressed);
        out += "};\n";
        if (!pages[i].script_hashes.empty()) {
            out += "const PageHash page_" + n + "_hashes[] = {\n";
            for (const auto& hash : pages[i].script_hashes)
                out += "    {PageHash::Script, " + quoted(hash) + "},\n";
            out += "};\n";
        }
    }
    out += "\nconst Page table[] = {\n";
    for (std::size_t i = 0; i < pages.size(); ++i) {
        const std::string n = std::to_string(i);
        out += "    {" + quoted(pages[i].path) + ", {reinterpret_cast<const char*>(page_" + n +
               "), sizeof page_" + n + "}, " +
               (pages[i].script_hashes.empty() ? "{}" : "page_" + n + "_hashes") + "},\n";
    }
    if (pages.empty()) out += "    {},\n";
    out += "};\n\n} // namespace\n\nstd::span<const Page> pages() { return std::span<const Page>(table)";
    out += pages.empty() ? ".first(0)" : "";
    out += "; }\n\n} // namespace teskan::config::embedded\n";
    return out;
}

std::string bytes_source(std::string_view function, std::string_view bytes) {
    std::string out(generated_banner);
    out += "#include <span>\n\nnamespace teskan::config::embedded {\nnamespace {\n\nconst unsigned char "
           "data[] = {";
    append_byte_list(out, bytes);
    if (bytes.empty()) out += "    0,\n";
    out += "};\n\n} // namespace\n\nstd::span<const unsigned char> " + std::string(function) +
           "() { return std::span<const unsigned char>(data, " + std::to_string(bytes.size()) +
           "); }\n\n} // namespace teskan::config::embedded\n";
    return out;
}

} // namespace teskan::tools
