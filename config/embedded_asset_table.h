#pragma once
// The pages the program carries: each compressed as one Brotli stream, with the content-security
// hashes of its inline scripts. Made at build time from frontend/; read-only.

#include "framework/embedded_assets.h"

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace teskan::config {

class EmbeddedAssetTable final : public framework::EmbeddedAssets {
  public:
    // Views into data that lives for the whole program (the generated table).
    using Pages = std::map<std::string, std::string_view, std::less<>>;
    using PageHashes = std::map<std::string, std::vector<framework::CspHash>, std::less<>>;

    EmbeddedAssetTable(Pages pages, std::vector<framework::CspHash> shared_hashes, PageHashes page_hashes);

    std::optional<std::string_view> get(std::string_view path) const override;
    std::vector<std::string> paths() const override;
    std::span<const framework::CspHash> shared_hashes() const override;
    std::span<const framework::CspHash> page_hashes(std::string_view path) const override;

  private:
    Pages m_pages;
    std::vector<framework::CspHash> m_shared_hashes;
    PageHashes m_page_hashes;
};

// The table generated from frontend/: "/index.html" and "/probe.html", one script hash each, no shared
// hashes.
EmbeddedAssetTable embedded_asset_table();

} // namespace teskan::config
