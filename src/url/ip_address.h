#pragma once
// IPv4 and IPv6 addresses in URL hosts (internal to the parser).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "url/host.h"

namespace teskan::url {

// True when the last dot-separated label (a trailing empty one aside) is all digits or a valid
// IPv4 number such as "0x1f"; such a host must then be an IPv4 address.
bool ends_in_a_number(std::string_view domain);

// Accepts the forms browsers accept: one to four parts, each decimal, octal ("0"-prefixed) or
// hexadecimal ("0x"-prefixed), the last part filling the remaining bytes.
std::optional<std::uint32_t> parse_ipv4(std::string_view text);

// The text inside the brackets, including an embedded dotted IPv4 tail.
std::optional<Host::Ipv6Address> parse_ipv6(std::string_view text);

std::string serialize_ipv4(std::uint32_t address);
// Lower-case hex, the first longest run of two or more zero pieces written as "::"; no brackets.
std::string serialize_ipv6(const Host::Ipv6Address& address);

} // namespace teskan::url
