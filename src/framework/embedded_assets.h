#pragma once
// The pages the program carries inside itself, as the asset service reads them.

#include "framework/csp.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace teskan::framework {

// Paths are request paths with their leading "/" ("/index.html"); lookups are exact, byte for byte.
class EmbeddedAssets {
  public:
    virtual ~EmbeddedAssets() = default;

    // The asset's bytes as one Brotli stream, or none when the table has no such path.
    virtual std::optional<std::string_view> get(std::string_view path) const = 0;
    virtual std::vector<std::string> paths() const = 0;
    // Hashes that go into the policy of every page.
    virtual std::span<const CspHash> shared_hashes() const = 0;
    // The hashes of one page's inline scripts and styles; empty for an unknown path.
    virtual std::span<const CspHash> page_hashes(std::string_view path) const = 0;
};

} // namespace teskan::framework
