#pragma once
// Reading a version text by Semantic Versioning 2.0.0.

#include "base/result.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace teskan::config {

struct Version {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::vector<std::string> pre;   // pre-release identifiers, after "-"
    std::vector<std::string> build; // build metadata identifiers, after "+"

    friend bool operator==(const Version&, const Version&) = default;
};

// "MAJOR.MINOR.PATCH[-PRE][+BUILD]". The three numbers are decimal without a leading zero and must fit
// in 64 bits. PRE and BUILD are dot-separated, non-empty identifiers of ASCII letters, digits and "-";
// a pre-release identifier made only of digits has no leading zero. The error names the text and
// what is wrong with it.
Result<Version> parse_version(std::string_view text);

} // namespace teskan::config
