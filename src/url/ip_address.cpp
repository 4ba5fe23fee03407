/*
 * Parses and serialises the IPv4 and IPv6 addresses that URL hosts can hold. ends_in_a_number
 * decides whether a host must be read as IPv4. parse_ipv4 then splits it on dots and combines up
 * to four numbers, each read by parse_ipv4_number. parse_ipv6 reads the bracketed text into eight
 * 16-bit pieces, and the two serialise functions write parsed values back as canonical text.
 */
#include "url/ip_address.h"

#include <array>

namespace teskan::url {
namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Values beyond 32 bits are clamped: any such part makes the address fail anyway.
constexpr std::uint64_t too_big = std::uint64_t{1} << 33;

// An empty part fails. "0x" selects hex, and a leading '0' followed by more digits selects octal,
// so "0x" alone reads as 0 and a lone "0" as decimal 0. Each byte must be a digit of the chosen
// radix: "08" fails, while "0x1F" gives 31.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view text) {
    if (text.empty()) return std::nullopt;
    int radix = 10;
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        radix = 16;
    } else if (text.size() >= 2 && text[0] == '0') {
        text.remove_prefix(1);
        radix = 8;
    }
    std::uint64_t value = 0;
    for (char c : text) {
        int digit = hex_digit(c);
        if (digit < 0 || digit >= radix) return std::nullopt;
        value = value * static_cast<unsigned>(radix) + static_cast<unsigned>(digit);
        if (value > too_big) value = too_big;
    }
    return value;
}

} // namespace

bool ends_in_a_number(std::string_view domain) {
    if (!domain.empty() && domain.back() == '.') {
        domain.remove_suffix(1);
        // A lone "." was one empty label: nothing to look at.
        if (domain.empty()) return false;
    }
    auto dot = domain.rfind('.');
    std::string_view last = dot == std::string_view::npos ? domain : domain.substr(dot + 1);
    if (last.empty()) return false;
    bool all_digits = true;
    for (char c : last)
        all_digits = all_digits && is_digit(c);
    return all_digits || parse_ipv4_number(last).has_value();
}

std::optional<std::uint32_t> parse_ipv4(std::string_view text) {
    if (!text.empty() && text.back() == '.') text.remove_suffix(1);
    std::array<std::uint64_t, 4> numbers{};
    std::size_t count = 0;
    while (true) {
        auto dot = text.find('.');
        std::string_view part = text.substr(0, dot);
        // A fifth part fails before it is parsed.
        if (count == numbers.size()) return std::nullopt;
        auto number = parse_ipv4_number(part);
        if (!number) return std::nullopt;
        numbers[count++] = *number;
        if (dot == std::string_view::npos) break;
        text.remove_prefix(dot + 1);
    }
    // Every part but the last must fit in one byte.
    for (std::size_t i = 0; i + 1 < count; ++i)
        if (numbers[i] > 255) return std::nullopt;
    std::uint64_t last = numbers[count - 1];
    // The last part fills the 5 - count bytes left, so with three parts it must be below 2^16. For
    // "192.168.1" the address is 192<<24 + 168<<16 + 1.
    if (last >= (std::uint64_t{1} << (8 * (5 - count)))) return std::nullopt;
    std::uint64_t address = last;
    for (std::size_t i = 0; i + 1 < count; ++i)
        address += numbers[i] << (8 * (3 - i));
    return static_cast<std::uint32_t>(address);
}

// compress holds the piece index just after "::". Groups of up to four hex digits fill pieces from
// the left, and a dotted IPv4 tail fills two pieces.
std::optional<Host::Ipv6Address> parse_ipv6(std::string_view text) {
    Host::Ipv6Address address{};
    std::size_t piece = 0;
    std::optional<std::size_t> compress;
    std::size_t p = 0;
    auto at = [&](std::size_t i) -> int {
        return i < text.size() ? static_cast<unsigned char>(text[i]) : -1;
    };

    if (at(p) == ':') {
        if (at(p + 1) != ':') return std::nullopt;
        p += 2;
        // A leading "::" skips piece 0, which stays zero.
        compress = ++piece;
    }
    while (at(p) != -1) {
        if (piece == 8) return std::nullopt;
        if (at(p) == ':') {
            if (compress) return std::nullopt;
            ++p;
            compress = ++piece;
            continue;
        }
        unsigned value = 0;
        std::size_t length = 0;
        while (length < 4 && p < text.size() && hex_digit(text[p]) >= 0) {
            value = value * 16 + static_cast<unsigned>(hex_digit(text[p]));
            ++p;
            ++length;
        }
        if (at(p) == '.') {
            // An IPv4 address fills the last two pieces.
            if (length == 0) return std::nullopt;
            // Rewinds over the hex digits just read, since they were the first decimal octet.
            p -= length;
            if (piece > 6) return std::nullopt;
            int numbers_seen = 0;
            while (at(p) != -1) {
                if (numbers_seen > 0) {
                    if (at(p) == '.' && numbers_seen < 4)
                        ++p;
                    else
                        return std::nullopt;
                }
                if (!is_digit(static_cast<char>(at(p)))) return std::nullopt;
                int octet = -1;
                while (p < text.size() && is_digit(text[p])) {
                    int digit = text[p] - '0';
                    if (octet == -1)
                        octet = digit;
                    else if (octet == 0)
                        return std::nullopt; // no leading zeros
                    else
                        octet = octet * 10 + digit;
                    if (octet > 255) return std::nullopt;
                    ++p;
                }
                // Each pair of octets forms one piece: "1.2" gives 0x0102.
                address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + octet);
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4) ++piece;
            }
            if (numbers_seen != 4) return std::nullopt;
            break;
        }
        if (at(p) == ':') {
            ++p;
            // A single colon at the very end fails.
            if (at(p) == -1) return std::nullopt;
        } else if (at(p) != -1) {
            return std::nullopt;
        }
        address[piece++] = static_cast<std::uint16_t>(value);
    }
    // Moves the pieces written after compress to the end of the array. For "::1", piece 1 holds 1
    // and is swapped into slot 7, leaving slot 1 zero.
    if (compress) {
        std::size_t swaps = piece - *compress;
        piece = 7;
        while (piece != 0 && swaps > 0) {
            std::swap(address[piece], address[*compress + swaps - 1]);
            --piece;
            --swaps;
        }
    } else if (piece != 8) {
        return std::nullopt;
    }
    return address;
}

std::string serialize_ipv4(std::uint32_t address) {
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8) {
        out += std::to_string((address >> shift) & 0xFF);
        if (shift) out += '.';
    }
    return out;
}

std::string serialize_ipv6(const Host::Ipv6Address& address) {
    // The first longest run of at least two zero pieces.
    std::size_t best_start = 8, best_length = 1;
    for (std::size_t i = 0; i < 8;) {
        if (address[i] != 0) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < 8 && address[j] == 0)
            ++j;
        // best_length starts at 1 and the test is strict, so only runs of two or more count, and
        // the first of equal runs wins.
        if (j - i > best_length) best_start = i, best_length = j - i;
        i = j;
    }
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < 8; ++i) {
        if (i == best_start) {
            // The piece before the run has already written its ':', so one more makes "::". A run
            // at the start needs both colons. A run ending at piece 7 leaves a trailing "::", as
            // in "1::".
            out += i == 0 ? "::" : ":";
            i += best_length - 1;
            continue;
        }
        unsigned v = address[i];
        bool started = false;
        for (int shift = 12; shift >= 0; shift -= 4) {
            unsigned digit = (v >> shift) & 15;
            // Leading zero digits are dropped, but a zero piece still prints "0".
            if (digit || started || shift == 0) {
                out += hex[digit];
                started = true;
            }
        }
        if (i != 7) out += ':';
    }
    return out;
}

} // namespace teskan::url
