#pragma once
// The queue's record. One entry per file, named by its key.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace teskan::queue {

struct QueueEntry {
    std::string key;                   // the key rules apply when it is stored, not when it is read back
    std::string kind;                  // UTF-8 text chosen by the page
    std::vector<std::uint8_t> payload; // opaque bytes

    bool operator==(const QueueEntry&) const = default;
};

inline constexpr std::size_t max_payload_bytes = 40u * 1024u * 1024u;
inline constexpr std::string_view payload_too_large_message = "a queue entry may hold at most 40 MB";
inline constexpr std::size_t max_kind_characters = 64;

} // namespace teskan::queue
