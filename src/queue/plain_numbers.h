#pragma once
// The fast lane of the payload reader.

#include <cstddef>
#include <cstdint>

namespace teskan::queue::detail {

// Reads elements written the way the queue writes them, "d,", "dd," or "ddd," with no white space and
// no leading zero, for as long as at least 16 bytes remain before end. Stops at the first element that is
// anything else (the last one, white space, anything malformed) and returns where that element starts;
// the careful reader goes on from there and reports any fault.
// Writes up to 8 bytes past the values it commits: `out` needs room for count_payload_elements plus 8.
const char* read_plain_numbers(const char* p, const char* end, std::uint8_t*& out);

// How many elements a payload array that starts at p can hold at most: one more than the commas before
// the first "]" (or before end when there is none). Lets the reader size its output exactly.
std::size_t count_payload_elements(const char* p, const char* end);

} // namespace teskan::queue::detail
