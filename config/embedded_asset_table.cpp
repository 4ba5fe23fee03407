#include "config/embedded_asset_table.h"

#include "config/embedded_data.h"

namespace teskan::config {

EmbeddedAssetTable::EmbeddedAssetTable(Pages pages, std::vector<framework::CspHash> shared_hashes,
                                       PageHashes page_hashes)
    : m_pages(std::move(pages)), m_shared_hashes(std::move(shared_hashes)),
      m_page_hashes(std::move(page_hashes)) {}

std::optional<std::string_view> EmbeddedAssetTable::get(std::string_view path) const {
    auto found = m_pages.find(path);
    if (found == m_pages.end()) return std::nullopt;
    return found->second;
}

std::vector<std::string> EmbeddedAssetTable::paths() const {
    std::vector<std::string> paths;
    paths.reserve(m_pages.size());
    for (const auto& [path, bytes] : m_pages)
        paths.push_back(path);
    return paths;
}

std::span<const framework::CspHash> EmbeddedAssetTable::shared_hashes() const {
    return m_shared_hashes;
}

std::span<const framework::CspHash> EmbeddedAssetTable::page_hashes(std::string_view path) const {
    auto found = m_page_hashes.find(path);
    if (found == m_page_hashes.end()) return {};
    return found->second;
}

EmbeddedAssetTable embedded_asset_table() {
    EmbeddedAssetTable::Pages pages;
    EmbeddedAssetTable::PageHashes hashes;
    for (const embedded::Page& page : embedded::pages()) {
        pages.emplace(std::string(page.path), page.compressed);
        auto& list = hashes[std::string(page.path)];
        for (const embedded::PageHash& hash : page.hashes) {
            auto kind = hash.kind == embedded::PageHash::Style ? framework::CspHash::Style
                                                               : framework::CspHash::Script;
            list.push_back(framework::CspHash{kind, std::string(hash.text)});
        }
    }
    return EmbeddedAssetTable(std::move(pages), {}, std::move(hashes));
}

} // namespace teskan::config
