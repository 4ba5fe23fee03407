#pragma once
// The fast lane of the payload reader.

#include <cstdint>

namespace teskan::queue::detail {

// Reads elements written the way the queue writes them, "d,", "dd," or "ddd," with no white space and
// no leading zero, for as long as at least 16 bytes remain before end. Stops at the first element that is
// anything else (the last one, white space, anything malformed) and returns where that element starts;
// the careful reader goes on from there and reports any fault.
// Writes up to 8 bytes past the values it commits: `out` needs room for one byte per two input bytes.
const char* read_plain_numbers(const char* p, const char* end, std::uint8_t*& out);

} // namespace teskan::queue::detail
