#pragma once
// A byte array as JSON numbers, "[1,2,255]", the form the page and the queue's files use for bytes.
// A 40 MiB array is about 150 MB of this text, so both directions work straight on buffers: numbers are
// written from a table, and a fast lane reads the numbers as they are usually written, leaving anything
// else to the caller's own reader, which knows what to call a fault.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace teskan {

// The most characters one number takes with its comma: ",255".
inline constexpr std::size_t max_byte_number_chars = 4;

// The longest text of an array of `count` bytes, brackets included.
constexpr std::size_t max_byte_array_json_size(std::size_t count) {
    return 2 + count * max_byte_number_chars;
}

// Writes the bytes as decimal numbers separated by commas, without the brackets, and returns the end.
// `continued`: the array already holds numbers before these, so the first one gets its comma too.
// Every number is stored as four characters of which only its own count: `out` needs
// max_byte_number_chars of room per byte.
char* write_byte_numbers(std::span<const std::uint8_t> bytes, bool continued, char* out);

// Appends "[1,2,255]"; "[]" when empty.
void append_byte_array_json(std::string& out, std::span<const std::uint8_t> bytes);

// Reads array elements from p on for as long as each is a plain byte: one to three digits without a
// leading zero, at most 255, directly followed by a comma. Returns where the first element it does not
// take starts (the last one, one after white space, anything unusual), for the caller's reader to go on
// from there and word any fault; `out` is advanced past the bytes taken.
// May store up to plain_byte_numbers_overrun bytes past the last byte taken: `out` needs room for
// byte_array_elements_bound(p, end) plus that many.
const char* read_plain_byte_numbers(const char* p, const char* end, std::uint8_t*& out);
inline constexpr std::size_t plain_byte_numbers_overrun = 8;

// How many elements the array whose elements start at p can hold at most: one more than the commas
// before the first "]" (or before end when there is none). Every byte the fast lane takes, and every
// byte of an array of numbers, comes before that bracket.
std::size_t byte_array_elements_bound(const char* p, const char* end);

} // namespace teskan
