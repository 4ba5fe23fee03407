#pragma once
// Punycode (RFC 3492): a label's code points written in ASCII (internal to the URL parser).
//
// No length limit, as the URL Standard's domain to ASCII has none: both directions take
// O(n log n) time in the label's length, so a label of a megabyte converts as readily as a short
// one. Deltas are 32-bit unsigned integers, as in the RFC's own code; a label whose deltas
// overflow them is no Punycode.

#include <optional>
#include <string>
#include <string_view>

namespace teskan::url {

// input holds Unicode scalar values. Returns the encoding without the "xn--" prefix, or nothing
// when a delta overflows.
std::optional<std::string> punycode_encode(std::u32string_view input);

// input is an encoding without the "xn--" prefix. Returns its code points, or nothing when it is
// no Punycode: a non-ASCII byte before the last '-', a byte that is no digit after it, a number
// cut short, an overflow, or a code point that is a surrogate or past U+10FFFF.
std::optional<std::u32string> punycode_decode(std::string_view input);

} // namespace teskan::url
