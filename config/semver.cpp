/*
 * Parses a version text in one pass. parse reads the three numbers with read_number, which
 * advances a shared view past each number. It then splits whatever follows the patch number at the
 * first "+" into a pre-release part and a build part, and read_identifiers checks each of them.
 * parse_version adds the whole input text to any error, so a failure reads, for example, invalid
 * version "1.02.3": the minor version number has a leading zero.
 */
#include "config/semver.h"

#include <algorithm>
#include <limits>

namespace teskan::config {
namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

bool is_identifier_char(char c) {
    // The check is plain ASCII comparison and does not depend on the locale.
    return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

bool all_digits(std::string_view text) {
    return std::all_of(text.begin(), text.end(), is_digit);
}

// Reads a number at the front of `text` and advances past it.
Result<std::uint64_t> read_number(std::string_view& text, std::string_view which) {
    std::size_t length = 0;
    while (length < text.size() && is_digit(text[length]))
        ++length;
    if (length == 0) return Err("expected the " + std::string(which) + " version number");
    // A single "0" is accepted; "01" is rejected.
    if (length > 1 && text[0] == '0')
        return Err("the " + std::string(which) + " version number has a leading zero");
    std::uint64_t value = 0;
    constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    for (char c : text.substr(0, length)) {
        auto digit = static_cast<std::uint64_t>(c - '0');
        // The test value * 10 + digit <= max holds exactly when value <= (max - digit) / 10 in
        // integer division. With value 1844674407370955161, a digit of 5 still fits and gives the
        // largest 64-bit number, while a digit of 6 fails because (max - 6) / 10 is
        // 1844674407370955160.
        if (value > (max - digit) / 10)
            return Err("the " + std::string(which) + " version number does not fit in 64 bits");
        value = value * 10 + digit;
    }
    // The view advances only on success; parse relies on this to continue reading straight after
    // the number.
    text.remove_prefix(length);
    return value;
}

Result<std::vector<std::string>> read_identifiers(std::string_view text, bool pre_release) {
    const char* what = pre_release ? "pre-release" : "build metadata";
    std::vector<std::string> identifiers;
    std::size_t start = 0;
    while (true) {
        std::size_t dot = text.find('.', start);
        // A length of npos takes the rest of the text. Otherwise only the characters up to the dot
        // are taken. So "a..b" or a trailing "." yields an empty identifier and an error.
        std::string_view identifier = text.substr(start, dot == std::string_view::npos ? dot : dot - start);
        if (identifier.empty()) return Err(std::string("empty ") + what + " identifier");
        if (!std::all_of(identifier.begin(), identifier.end(), is_identifier_char))
            return Err(std::string("invalid character in ") + what + " identifier \"" +
                       std::string(identifier) + "\"");
        // Only pre-release identifiers are refused a leading zero; build metadata such as "001" is
        // accepted.
        if (pre_release && identifier.size() > 1 && identifier[0] == '0' && all_digits(identifier))
            return Err("numeric pre-release identifier \"" + std::string(identifier) +
                       "\" has a leading zero");
        identifiers.emplace_back(identifier);
        if (dot == std::string_view::npos) return identifiers;
        start = dot + 1;
    }
}

Result<framework::SemVer> parse(std::string_view text) {
    framework::SemVer version;
    const std::pair<std::uint64_t*, std::string_view> parts[] = {
        {&version.major, "major"}, {&version.minor, "minor"}, {&version.patch, "patch"}};
    for (std::size_t i = 0; i < 3; ++i) {
        auto number = read_number(text, parts[i].second);
        if (!number) return Err(std::move(number).error());
        *parts[i].first = *number;
        // A dot is required only between the numbers; anything after the patch number goes to the
        // suffix handling below.
        if (i < 2) {
            if (text.empty() || text[0] != '.')
                return Err("expected \".\" after the " + std::string(parts[i].second) + " version number");
            text.remove_prefix(1);
        }
    }

    // For "1.2.3-rc.1+b.5" the pre part is "-rc.1" and the build part is "b.5". Without a "+",
    // substr(0, npos) takes the whole remainder as pre. A second "+" fails the identifier
    // character check.
    std::size_t plus = text.find('+');
    std::string_view pre = text.substr(0, plus);
    if (!pre.empty()) {
        // For "1.2.3x" this reports the unexpected "x".
        if (pre[0] != '-')
            return Err("unexpected \"" + std::string(pre.substr(0, 1)) + "\" after the patch version number");
        auto identifiers = read_identifiers(pre.substr(1), true);
        if (!identifiers) return Err(std::move(identifiers).error());
        version.pre = std::move(*identifiers);
    }
    if (plus != std::string_view::npos) {
        // "1.2.3+" passes an empty text, which fails as an empty build metadata identifier.
        auto identifiers = read_identifiers(text.substr(plus + 1), false);
        if (!identifiers) return Err(std::move(identifiers).error());
        version.build = std::move(*identifiers);
    }
    return version;
}

} // namespace

Result<framework::SemVer> parse_version(std::string_view text) {
    auto version = parse(text);
    if (!version) return Err("invalid version \"" + std::string(text) + "\": " + version.error());
    return version;
}

} // namespace teskan::config
