/*
 * Provides an in-memory EmbeddedAssets for tests, filled through chained page, raw and shared
 * calls and read through the same overrides as the real table. brotli_encode compresses each page
 * on the way in. sha256_source builds the hash-source form that tests compare with policy output.
 */
#pragma once
// An embedded page table for tests: pages given as text, stored Brotli-compressed like the real one.

#include "framework/embedded_assets.h"
#include "framework/gobject_ptr.h"

#include <brotli/encode.h>
#include <glib.h>

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace teskan::framework::testing {

inline std::string brotli_encode(const std::string& text) {
    // Sized to the encoder's worst-case bound plus some slack, then cut to the size the encoder
    // writes back through size.
    std::string out(BrotliEncoderMaxCompressedSize(text.size()) + 64, '\0');
    std::size_t size = out.size();
    if (!BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, text.size(),
                               reinterpret_cast<const uint8_t*>(text.data()), &size,
                               reinterpret_cast<uint8_t*>(out.data()))) {
        throw std::runtime_error("brotli encoding failed");
    }
    out.resize(size);
    return out;
}

// "'sha256-<base64>'" of the text, as a policy names an inline script.
inline std::string sha256_source(const std::string& text) {
    std::unique_ptr<GChecksum, CFree<g_checksum_free>> checksum(g_checksum_new(G_CHECKSUM_SHA256));
    g_checksum_update(checksum.get(), reinterpret_cast<const guchar*>(text.data()),
                      static_cast<gssize>(text.size()));
    // A SHA-256 digest is 32 bytes. length goes in as the buffer size and comes back as the number
    // of bytes written.
    guint8 digest[32];
    gsize length = sizeof digest;
    g_checksum_get_digest(checksum.get(), digest, &length);
    GCharPtr encoded(g_base64_encode(digest, length));
    return "'sha256-" + std::string(encoded.get()) + "'";
}

class TestAssets : public EmbeddedAssets {
  public:
    TestAssets& page(std::string path, const std::string& text, std::vector<CspHash> hashes = {}) {
        // Adding a path again replaces both its page and its hashes.
        m_pages[path] = brotli_encode(text);
        m_hashes[path] = std::move(hashes);
        return *this;
    }
    // A stored entry that is not a valid Brotli stream.
    TestAssets& raw(std::string path, std::string bytes) {
        // Leaves alone any hashes already recorded for the path. A path added only this way has
        // none.
        m_pages[path] = std::move(bytes);
        return *this;
    }
    TestAssets& shared(CspHash hash) {
        m_shared.push_back(std::move(hash));
        return *this;
    }

    std::optional<std::string_view> get(std::string_view path) const override {
        auto it = m_pages.find(path);
        if (it == m_pages.end()) return std::nullopt;
        return std::string_view(it->second);
    }
    std::vector<std::string> paths() const override {
        std::vector<std::string> out;
        for (const auto& [path, page] : m_pages)
            out.push_back(path);
        return out;
    }
    std::span<const CspHash> shared_hashes() const override { return m_shared; }
    // Returns an empty span for an unknown path. The span points into the map, so it lasts only
    // until that path is added again.
    std::span<const CspHash> page_hashes(std::string_view path) const override {
        auto it = m_hashes.find(path);
        if (it == m_hashes.end()) return {};
        return it->second;
    }

  private:
    // std::less<> lets get and page_hashes look up by string_view without building a string.
    std::map<std::string, std::string, std::less<>> m_pages;
    std::map<std::string, std::vector<CspHash>, std::less<>> m_hashes;
    std::vector<CspHash> m_shared;
};

} // namespace teskan::framework::testing
