#pragma once
// Domain to ASCII (internal to the URL parser).

#include <string>
#include <string_view>

#include "base/result.h"
#include "url/parse_error.h"

namespace teskan::url {

// UTS #46 ToASCII as the URL Standard runs it: nontransitional, CheckBidi and CheckJoiners on;
// CheckHyphens, UseSTD3ASCIIRules and VerifyDnsLength off, so labels may be of any length.
// domain must be valid UTF-8. Takes time in proportion to its length (n log n within a label).
Result<std::string, ParseError> domain_to_ascii(std::string_view domain);

} // namespace teskan::url
