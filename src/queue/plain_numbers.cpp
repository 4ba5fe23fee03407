#include "queue/plain_numbers.h"

#if defined(__x86_64__) || defined(__i386__)
#define TESKAN_QUEUE_SSSE3 1
#include <immintrin.h>
#endif

#include <array>
#include <bit>
#include <cstring>

namespace teskan::queue::detail {

#if TESKAN_QUEUE_SSSE3
namespace {

// What an eight-byte window that begins at an element holds, keyed by where its commas are: up to four
// whole elements, each shuffled into a four-byte lane as [hundreds, tens, ones, 0].
struct Window {
    alignas(16) std::array<std::uint8_t, 16> shuffle; // 0x80 selects zero
    alignas(16) std::array<std::uint8_t, 16> leading; // the first digit of each element of two or three digits
    alignas(16) std::array<std::uint32_t, 4> lanes;   // the lanes that hold an element
    std::uint8_t count;
    bool malformed; // an empty element or one of more than three digits ends before the last comma
};

constexpr std::array<Window, 256> make_windows() {
    std::array<Window, 256> table{};
    for (unsigned commas = 0; commas < 256; ++commas) {
        Window window{};
        window.shuffle.fill(0x80);
        unsigned start = 0, count = 0;
        for (unsigned i = 0; i < 8; ++i) {
            if (!(commas >> i & 1)) continue;
            unsigned length = i - start;
            if (length < 1 || length > 3) {
                window.malformed = true;
                break;
            }
            for (unsigned j = 0; j < length; ++j)
                window.shuffle[4 * count + 3 - length + j] = static_cast<std::uint8_t>(start + j);
            if (length > 1) window.leading[4 * count + 3 - length] = 0xFF;
            window.lanes[count] = 0xFFFFFFFFu;
            ++count;
            start = i + 1;
        }
        window.count = static_cast<std::uint8_t>(count);
        table[commas] = window;
    }
    return table;
}

constexpr std::array<Window, 256> windows = make_windows();

__m128i load(const void* p) { return _mm_load_si128(static_cast<const __m128i*>(p)); }

// Sixteen bytes per step, read as two windows: the second starts after the first window's last comma.
// Where each window ends is worked out from the comma mask alone, so the next load does not wait on the
// arithmetic of this one.
__attribute__((target("ssse3"))) const char* read_ssse3(const char* p, const char* end, std::uint8_t*& out) {
    std::uint8_t* w = out;
    const __m128i zero_char = _mm_set1_epi8('0'), nine = _mm_set1_epi8(9), comma_char = _mm_set1_epi8(',');
    const __m128i weights = _mm_setr_epi8(100, 10, 1, 0, 100, 10, 1, 0, 100, 10, 1, 0, 100, 10, 1, 0);
    const __m128i ones = _mm_set1_epi16(1), max_value = _mm_set1_epi32(255), zero = _mm_setzero_si128();
    while (end - p >= 16) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        __m128i digits = _mm_sub_epi8(bytes, zero_char);
        __m128i is_digit = _mm_cmpeq_epi8(_mm_min_epu8(digits, nine), digits);
        __m128i is_comma = _mm_cmpeq_epi8(bytes, comma_char);
        auto commas = static_cast<unsigned>(_mm_movemask_epi8(is_comma));
        auto plain = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(is_digit, is_comma)));

        unsigned first_commas = commas & 0xFF;
        if (first_commas == 0) break;
        unsigned first_length = 32 - static_cast<unsigned>(std::countl_zero(first_commas));
        unsigned second_commas = (commas >> first_length) & 0xFF;
        unsigned second_length = second_commas ? 32 - static_cast<unsigned>(std::countl_zero(second_commas)) : 0;
        unsigned length = first_length + second_length;
        unsigned used = (1u << length) - 1;
        const Window& first = windows[first_commas];
        const Window& second = windows[second_commas];
        if ((plain & used) != used || first.malformed || second.malformed) break;

        __m128i second_shuffle = _mm_add_epi8(load(second.shuffle.data()), _mm_set1_epi8(static_cast<char>(first_length)));
        __m128i first_lanes = _mm_shuffle_epi8(digits, load(first.shuffle.data()));
        __m128i second_lanes = _mm_shuffle_epi8(digits, second_shuffle);
        __m128i first_values = _mm_madd_epi16(_mm_maddubs_epi16(first_lanes, weights), ones);
        __m128i second_values = _mm_madd_epi16(_mm_maddubs_epi16(second_lanes, weights), ones);
        __m128i too_big = _mm_or_si128(_mm_and_si128(_mm_cmpgt_epi32(first_values, max_value), load(first.lanes.data())),
                                       _mm_and_si128(_mm_cmpgt_epi32(second_values, max_value), load(second.lanes.data())));
        __m128i leading_zero =
            _mm_or_si128(_mm_and_si128(_mm_cmpeq_epi8(first_lanes, zero), load(first.leading.data())),
                         _mm_and_si128(_mm_cmpeq_epi8(second_lanes, zero), load(second.leading.data())));
        if (_mm_movemask_epi8(_mm_or_si128(too_big, leading_zero))) break;

        __m128i packed = _mm_packus_epi16(_mm_packs_epi32(first_values, second_values), zero);
        auto eight = static_cast<std::uint64_t>(_mm_cvtsi128_si64(packed));
        auto first_four = static_cast<std::uint32_t>(eight), second_four = static_cast<std::uint32_t>(eight >> 32);
        std::memcpy(w, &first_four, 4);
        std::memcpy(w + first.count, &second_four, 4);
        w += first.count + second.count;
        p += length;
    }
    out = w;
    return p;
}

} // namespace
#endif

const char* read_plain_numbers(const char* p, const char* end, std::uint8_t*& out) {
#if TESKAN_QUEUE_SSSE3
    static const bool has_ssse3 = __builtin_cpu_supports("ssse3");
    if (has_ssse3) return read_ssse3(p, end, out);
#endif
    (void)end;
    (void)out;
    return p;
}

} // namespace teskan::queue::detail
