#pragma once
// The commands on one entry: store it durably, read it back, delete it.
// Every command looks the queue directory up afresh; nothing is kept in memory between calls.

#include "base/result.h"
#include "queue/queue_entry.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace teskan::queue {

// Stores the entry under <key>.entry, replacing any entry of that key in one rename. When it succeeds
// the entry has reached the disk, directory entry included, and survives a power cut.
// Checks in this order: data directory, payload size, kind length in characters; then creates the queue
// directory (0700 on every put), applies the key rules and writes <key>.entry.partial before the rename.
// Puts take turns, across processes too, through an advisory lock on the queue directory.
// The kind must be UTF-8.
Result<void> queue_put(std::string_view identifier, std::string_view key, std::string_view kind,
                       std::span<const std::uint8_t> payload);

// The entry stored under key in directory; no entry when there is no such file or it does not read as one.
// The entry is returned as the file holds it: its key need not be the one asked for.
Result<std::optional<QueueEntry>> queue_read_entry(std::string_view directory, std::string_view key);

// queue_directory, then queue_read_entry: a missing data directory wins over a refused key.
Result<std::optional<QueueEntry>> queue_get(std::string_view identifier, std::string_view key);

// Deletes <key>.entry; a missing file or directory is success. A temporary file of the key stays.
Result<void> queue_remove(std::string_view identifier, std::string_view key);

} // namespace teskan::queue
