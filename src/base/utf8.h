#pragma once
// UTF-8 helpers shared by every layer.

#include <string>
#include <string_view>

namespace teskan {

bool is_valid_utf8(std::string_view bytes);

// Length of the well-formed UTF-8 sequence that starts at `at` (inside `bytes`), or 0 when the bytes there
// are not one.
std::size_t utf8_sequence_length(std::string_view bytes, std::size_t at);

// Each maximal ill-formed subsequence becomes one U+FFFD, as the Unicode Standard recommends.
std::string decode_utf8_lossy(std::string_view bytes);

// Unicode White_Space: U+0009..U+000D, U+0020, U+0085, U+00A0, U+1680, U+2000..U+200A,
// U+2028, U+2029, U+202F, U+205F, U+3000. The input must be valid UTF-8.
bool is_unicode_white_space(char32_t c);
std::string_view trim_start_white_space(std::string_view text);
std::string_view trim_end_white_space(std::string_view text);
std::string_view trim_white_space(std::string_view text);

// Appends the UTF-8 encoding of a Unicode scalar value.
void append_utf8(std::string& out, char32_t c);

// Number of Unicode scalar values in valid UTF-8.
std::size_t count_scalar_values(std::string_view text);

} // namespace teskan
