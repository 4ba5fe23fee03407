#include "base/byte_array_json.h"

#if defined(__x86_64__)
#define TESKAN_BYTES_SSSE3 1 // SSE2 is always there; SSSE3 is checked at run time
#include <immintrin.h>
#endif

#include <array>
#include <bit>
#include <cstring>

namespace teskan {
namespace {

// ---- writing ----

// Every byte value as ",d", ",dd" or ",ddd", padded to four characters so that each is one fixed-size
// copy: several times faster than formatting each number.
struct ByteNumbers {
    std::array<std::array<char, max_byte_number_chars>, 256> text{};
    std::array<std::uint8_t, 256> length{};
};

constexpr ByteNumbers make_byte_numbers() {
    ByteNumbers table;
    for (unsigned value = 0; value < 256; ++value) {
        auto& text = table.text[value];
        text = {',', 0, 0, 0};
        std::size_t n = 1;
        if (value >= 100) text[n++] = static_cast<char>('0' + value / 100);
        if (value >= 10) text[n++] = static_cast<char>('0' + value / 10 % 10);
        text[n++] = static_cast<char>('0' + value % 10);
        table.length[value] = static_cast<std::uint8_t>(n);
    }
    return table;
}

constexpr ByteNumbers byte_numbers = make_byte_numbers();

// ---- reading ----

unsigned digit_value(char c) {
    return static_cast<unsigned>(static_cast<unsigned char>(c)) - '0';
}

// One element at a time. While four characters remain, without branching on the digit count, which
// varies at random from one element to the next; the last few, with a bounds check at each character.
const char* read_scalar(const char* p, const char* end, std::uint8_t*& out) {
    std::uint8_t* w = out;
    while (end - p >= 4) {
        unsigned d0 = digit_value(p[0]), d1 = digit_value(p[1]), d2 = digit_value(p[2]);
        unsigned two = d1 < 10, three = two & (d2 < 10);
        unsigned value = d0;
        value = two ? value * 10 + d1 : value;
        value = three ? value * 10 + d2 : value;
        const char* comma = p + 1 + two + three;
        // A fourth digit, a fraction or an exponent leaves no comma after the third character.
        bool plain = d0 < 10 && *comma == ',' && value <= 255 && !(d0 == 0 && two);
        if (!plain) break;
        *w++ = static_cast<std::uint8_t>(value);
        p = comma + 1;
    }
    while (p != end) {
        unsigned value = digit_value(*p);
        if (value > 9) break;
        const char* q = p + 1;
        for (int more = 0; more < 2 && q != end && digit_value(*q) <= 9; ++more)
            value = value * 10 + digit_value(*q++);
        if (q == end || *q != ',' || value > 255 || (*p == '0' && q - p > 1)) break;
        *w++ = static_cast<std::uint8_t>(value);
        p = q + 1;
    }
    out = w;
    return p;
}

#if TESKAN_BYTES_SSSE3

// The sixteen bytes at hand are read as two windows of eight. A window's elements are those whose comma
// falls inside it; the first element of the second window may have begun up to three digits before it.
// Keyed by the window's commas, the table tells how to shuffle each element's digits into a four-byte
// lane as [hundreds, tens, ones, 0].
struct Window {
    alignas(16) std::array<std::uint8_t, 16> shuffle; // indices into the sixteen bytes; 0x80 selects zero
    // The least value each element may have: 10 for two digits and 100 for three catch a leading zero.
    alignas(8) std::array<std::int16_t, 4> least;
    std::uint8_t count;
    bool malformed; // holds an empty element or one of more than three digits
};

using WindowTable = std::array<Window, 256>;

constexpr WindowTable make_windows(unsigned base, unsigned carried_digits) {
    WindowTable table{};
    for (unsigned commas = 0; commas < 256; ++commas) {
        Window window{};
        window.shuffle.fill(0x80);
        unsigned start = base - carried_digits, count = 0;
        for (unsigned i = 0; i < 8; ++i) {
            if (!(commas >> i & 1)) continue;
            unsigned at = base + i, length = at - start;
            if (length < 1 || length > 3) {
                window.malformed = true;
                break;
            }
            for (unsigned j = 0; j < length; ++j)
                window.shuffle[4 * count + 3 - length + j] = static_cast<std::uint8_t>(start + j);
            window.least[count] = static_cast<std::int16_t>(length == 3 ? 100 : length == 2 ? 10 : 0);
            ++count;
            start = at + 1;
        }
        window.count = static_cast<std::uint8_t>(count);
        table[commas] = window;
    }
    return table;
}

constexpr WindowTable first_windows = make_windows(0, 0);
constexpr std::array<WindowTable, 4> second_windows = {make_windows(8, 0), make_windows(8, 1),
                                                       make_windows(8, 2), make_windows(8, 3)};

__m128i load16(const void* p) {
    return _mm_load_si128(static_cast<const __m128i*>(p));
}
__m128i load8(const void* p) {
    return _mm_loadl_epi64(static_cast<const __m128i*>(p));
}

// Each step consumes the sixteen bytes up to their last comma. Only the comma mask stands between one load
// and the next; the digits are turned into values off that path. Stops at the start of a window that
// holds anything else, or when fewer than sixteen bytes remain.
__attribute__((target("ssse3"))) const char* read_ssse3(const char* p, const char* end, std::uint8_t*& out) {
    std::uint8_t* w = out;
    const __m128i zero_char = _mm_set1_epi8('0'), nine = _mm_set1_epi8(9), comma_char = _mm_set1_epi8(',');
    const __m128i weights = _mm_setr_epi8(100, 10, 1, 0, 100, 10, 1, 0, 100, 10, 1, 0, 100, 10, 1, 0);
    const __m128i ones = _mm_set1_epi16(1), max_value = _mm_set1_epi16(255);
    while (end - p >= 16) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        __m128i digits = _mm_sub_epi8(bytes, zero_char);
        __m128i is_digit = _mm_cmpeq_epi8(_mm_min_epu8(digits, nine), digits);
        __m128i is_comma = _mm_cmpeq_epi8(bytes, comma_char);
        auto commas = static_cast<unsigned>(_mm_movemask_epi8(is_comma));
        auto plain = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(is_digit, is_comma)));

        unsigned first_commas = commas & 0xFF;
        if (first_commas == 0) break;
        unsigned length = 32 - static_cast<unsigned>(std::countl_zero(commas));
        unsigned carried = 8 - (32 - static_cast<unsigned>(std::countl_zero(first_commas)));
        unsigned used = (1u << length) - 1;
        if (carried > 3 || (plain & used) != used) break;
        const Window& first = first_windows[first_commas];
        const Window& second = second_windows[carried][commas >> 8];
        if (first.malformed || second.malformed) break;

        __m128i first_lanes = _mm_shuffle_epi8(digits, load16(first.shuffle.data()));
        __m128i second_lanes = _mm_shuffle_epi8(digits, load16(second.shuffle.data()));
        __m128i values = _mm_packs_epi32(_mm_madd_epi16(_mm_maddubs_epi16(first_lanes, weights), ones),
                                         _mm_madd_epi16(_mm_maddubs_epi16(second_lanes, weights), ones));
        __m128i least = _mm_unpacklo_epi64(load8(first.least.data()), load8(second.least.data()));
        __m128i out_of_range =
            _mm_or_si128(_mm_cmpgt_epi16(least, values), _mm_cmpgt_epi16(values, max_value));
        if (_mm_movemask_epi8(out_of_range)) break;

        __m128i packed = _mm_packus_epi16(values, values);
        auto eight = static_cast<std::uint64_t>(_mm_cvtsi128_si64(packed));
        auto first_four = static_cast<std::uint32_t>(eight),
             second_four = static_cast<std::uint32_t>(eight >> 32);
        std::memcpy(w, &first_four, 4);
        std::memcpy(w + first.count, &second_four, 4);
        w += first.count + second.count;
        p += length;
    }
    out = w;
    return p;
}

#endif

} // namespace

char* write_byte_numbers(std::span<const std::uint8_t> bytes, bool continued, char* out) {
    const std::uint8_t* p = bytes.data();
    const std::uint8_t* const end = p + bytes.size();
    if (p != end && !continued) {
        std::memcpy(out, byte_numbers.text[*p].data() + 1, max_byte_number_chars - 1);
        out += byte_numbers.length[*p] - 1;
        ++p;
    }
    for (; p != end; ++p) {
        std::memcpy(out, byte_numbers.text[*p].data(), max_byte_number_chars);
        out += byte_numbers.length[*p];
    }
    return out;
}

void append_byte_array_json(std::string& out, std::span<const std::uint8_t> bytes) {
    std::size_t start = out.size();
    // Room for the longest form, then cut back: cheaper than a pass over the bytes to size it exactly.
    out.resize(start + max_byte_array_json_size(bytes.size()));
    char* w = out.data() + start;
    *w++ = '[';
    w = write_byte_numbers(bytes, false, w);
    *w++ = ']';
    out.resize(static_cast<std::size_t>(w - out.data()));
}

const char* read_plain_byte_numbers(const char* p, const char* end, std::uint8_t*& out) {
#if TESKAN_BYTES_SSSE3
    static const bool has_ssse3 = __builtin_cpu_supports("ssse3");
    if (has_ssse3) p = read_ssse3(p, end, out);
#endif
    // The rest of a window the vector lane stopped in, and the last few bytes.
    return read_scalar(p, end, out);
}

std::size_t byte_array_elements_bound(const char* p, const char* end) {
    std::size_t commas = 0;
#if TESKAN_BYTES_SSSE3
    // Byte-wise counters, emptied into the total before they can wrap.
    const __m128i comma = _mm_set1_epi8(','), close = _mm_set1_epi8(']'), zero = _mm_setzero_si128();
    auto drain = [&](__m128i counts) {
        __m128i sums = _mm_sad_epu8(counts, zero);
        commas += static_cast<std::size_t>(_mm_cvtsi128_si64(sums)) +
                  static_cast<std::size_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
    };
    __m128i counts = zero;
    unsigned rounds = 0;
    for (; end - p >= 16; p += 16) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, close))) break; // the plain loop below finds it
        counts = _mm_sub_epi8(counts, _mm_cmpeq_epi8(bytes, comma));
        if (++rounds == 255) {
            drain(counts);
            counts = zero;
            rounds = 0;
        }
    }
    drain(counts);
#endif
    for (; p != end && *p != ']'; ++p)
        commas += *p == ',';
    return commas + 1;
}

} // namespace teskan
