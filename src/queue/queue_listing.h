#pragma once
// The commands on the queue as a whole. None of them creates or changes anything on disk.

#include "base/result.h"
#include "queue/queue_entry.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace teskan::queue {

struct QueueStats {
    std::uint64_t entries = 0;
    std::uint64_t bytes_used = 0; // sizes of the entry files, not of the payloads

    bool operator==(const QueueStats&) const = default;
};

// Every entry file that reads as an entry, sorted by key bytes (stable for equal keys), then only those
// whose kind equals `kind` byte for byte when one is given. Files that do not read are skipped silently;
// with no queue directory the list is empty.
Result<std::vector<QueueEntry>> queue_list(std::string_view identifier, std::optional<std::string_view> kind);

// Counts the names that pass the entry file test, with their sizes as the file system reports them;
// files are not opened, so a damaged entry is counted and a symbolic link counts as itself.
Result<QueueStats> queue_stats(std::string_view identifier);

// The queue directory as text: malformed UTF-8 in the path becomes U+FFFD. It need not exist.
Result<std::string> queue_location(std::string_view identifier);

} // namespace teskan::queue
