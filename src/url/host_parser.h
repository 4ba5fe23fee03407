#pragma once
// The host parser (internal to the URL parser).

#include <string_view>

#include "base/result.h"
#include "url/host.h"
#include "url/parse_error.h"

namespace teskan::url {

enum class HostStyle { Special, Opaque };

// input is the host as written, percent-escapes and all (never empty for HostStyle::Special).
Result<Host, ParseError> parse_host(std::string_view input, HostStyle style);

} // namespace teskan::url
