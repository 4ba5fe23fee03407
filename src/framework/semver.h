#pragma once
// A version by Semantic Versioning 2.0.0.

#include <cstdint>
#include <string>
#include <vector>

namespace teskan::framework {

struct SemVer {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::vector<std::string> pre;   // pre-release identifiers, after "-"
    std::vector<std::string> build; // build metadata identifiers, after "+"

    friend bool operator==(const SemVer&, const SemVer&) = default;
};

} // namespace teskan::framework
