#pragma once
// Brotli (RFC 7932) decoding of the embedded assets.

#include "base/result.h"

#include <string>
#include <string_view>

namespace teskan::framework {

// The whole stream decoded; an error for a corrupt or truncated stream, or bytes after its end.
Result<std::string> brotli_decode(std::string_view compressed);

} // namespace teskan::framework
