#pragma once
// The bytes of an entry file: one compact JSON object {"key":..,"kind":..,"payload":[..]}.
// Written and read by hand, straight between the record and the bytes: a 40 MiB payload is
// 160 MB of JSON and must never become a tree of values.

#include "base/json_string.h" // IWYU pragma: export
#include "base/result.h"
#include "queue/queue_entry.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace teskan::queue {

// An entry's object up to its payload, {"key":..,"kind":..,"payload": ; the payload's JSON text goes
// right after it, then entry_json_tail closes the object. The one place the object's shape is written:
// files, and replies whose payload travels apart, are built on it.
void append_entry_json_head(std::string& out, std::string_view key, std::string_view kind);
inline constexpr std::string_view entry_json_tail = "}";

// The exact file bytes of an entry. The same bytes stand for the entry in command replies.
std::string queue_entry_to_json(const QueueEntry& entry);
void append_queue_entry_json(std::string& out, const QueueEntry& entry);

// Reads an entry file: the object form (members in any order, unknown members skipped, each of key, kind
// and payload exactly once) or the array form [key, kind, payload]; white space around the value only.
// The error text says why a file does not read; callers treat such a file as no entry.
Result<QueueEntry> queue_entry_from_json(std::string_view bytes);

// Produces the file bytes piece by piece into a caller's buffer, so a put never holds the whole
// encoded file in memory next to the payload.
class QueueEntryJsonChunks {
  public:
    static constexpr std::size_t min_capacity = 8;

    // The views must outlive the producer.
    QueueEntryJsonChunks(std::string_view key, std::string_view kind, std::span<const std::uint8_t> payload);
    // Fills up to capacity (at least min_capacity) bytes; 0 once everything has been produced.
    std::size_t next(char* out, std::size_t capacity);

  private:
    std::span<const std::uint8_t> m_payload;
    std::string m_head; // the object up to the payload, and the array's "["
    std::size_t m_head_done = 0;
    std::size_t m_payload_done = 0;
    bool m_tail_done = false;
};

} // namespace teskan::queue
