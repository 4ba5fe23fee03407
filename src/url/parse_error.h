#pragma once
// Why a text is not a URL.

#include <string_view>

namespace teskan::url {

enum class ParseError {
    EmptyHost,              // a scheme that needs a host has none, or credentials lead nowhere
    InvalidDomain,          // a domain cannot be converted to its ASCII form
    InvalidPort,            // not a number from 0 to 65535
    InvalidIpv4,            // a host that ends in a number but is no IPv4 address
    InvalidIpv6,            // a bracketed host that is no IPv6 address
    InvalidDomainCharacter, // a host holds a forbidden code point
    RelativeWithoutBase,    // no scheme and no base to resolve against
    RelativeWithOpaqueBase, // no scheme and the base has an opaque path
    TooLong,                // the input or the URL would be 4 GiB or longer
};

// A short English description, fixed per kind.
std::string_view describe(ParseError error);

} // namespace teskan::url
