#pragma once
// Reading a version text by Semantic Versioning 2.0.0.

#include "base/result.h"
#include "framework/semver.h"

#include <string_view>

namespace teskan::config {

// "MAJOR.MINOR.PATCH[-PRE][+BUILD]". The three numbers are decimal without a leading zero and must fit
// in 64 bits. PRE and BUILD are dot-separated, non-empty identifiers of ASCII letters, digits and "-";
// a pre-release identifier made only of digits has no leading zero. The error names the text and
// what is wrong with it.
Result<framework::SemVer> parse_version(std::string_view text);

} // namespace teskan::config
