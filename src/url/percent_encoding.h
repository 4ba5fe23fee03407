#pragma once
// Percent-encode sets and the percent-encoding of UTF-8 text (internal to the parser).

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace teskan::url {

// A set of bytes to encode. Every set holds C0 controls and all bytes from 0x7F up, so a code
// point's UTF-8 bytes are either all encoded or (ASCII) judged alone.
class EncodeSet {
  public:
    constexpr bool contains(unsigned char byte) const { return (m_bits[byte >> 6] >> (byte & 63)) & 1; }
    constexpr EncodeSet with(std::string_view bytes) const {
        EncodeSet s = *this;
        for (char c : bytes) {
            auto b = static_cast<unsigned char>(c);
            s.m_bits[b >> 6] |= std::uint64_t{1} << (b & 63);
        }
        return s;
    }
    static constexpr EncodeSet c0_control() {
        EncodeSet s;
        s.m_bits = {0xFFFF'FFFFull, 0x8000'0000'0000'0000ull, ~0ull, ~0ull};
        return s;
    }

  private:
    std::array<std::uint64_t, 4> m_bits{};
};

inline constexpr EncodeSet c0_control_set = EncodeSet::c0_control();
inline constexpr EncodeSet fragment_set = c0_control_set.with(" \"<>`");
inline constexpr EncodeSet query_set = c0_control_set.with(" \"#<>");
inline constexpr EncodeSet special_query_set = query_set.with("'");
inline constexpr EncodeSet path_set = query_set.with("?^`{}");
inline constexpr EncodeSet userinfo_set = path_set.with("/:;=@[\\]|");

// Appends text with each byte of the set written as %XX (upper-case hex).
void append_percent_encoded(std::string& out, std::string_view text, const EncodeSet& set);
inline void append_percent_encoded(std::string& out, unsigned char byte, const EncodeSet& set) {
    static constexpr char hex[] = "0123456789ABCDEF";
    if (set.contains(byte)) {
        char escaped[3] = {'%', hex[byte >> 4], hex[byte & 15]};
        out.append(escaped, 3);
    } else {
        out.push_back(static_cast<char>(byte));
    }
}

// Replaces each %XX (hex digits, either case) by its byte; other bytes, and a '%' that does not
// begin such a triple, stay as they are.
std::string percent_decode(std::string_view text);

} // namespace teskan::url
