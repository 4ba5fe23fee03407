#pragma once
// Where the queue lives and what its files are called. Paths are bytes, not text.

#include "base/result.h"

#include <string>
#include <string_view>

namespace teskan::queue {

inline constexpr std::string_view queue_directory_name = "offline-queue";
inline constexpr std::string_view entry_extension = ".entry";
inline constexpr std::string_view partial_extension = ".entry.partial";

// <platform data directory>/<identifier>/offline-queue, looked up afresh on every call; checks nothing on
// disk.
Result<std::string> queue_directory(std::string_view identifier);

// The key rules, in order, then <directory>/<key>.entry. Touches nothing on disk.
Result<std::string> queue_entry_path(std::string_view directory, std::string_view key);

// A name in the queue directory is an entry file when its extension (the part after its last dot,
// where a name whose only dot leads it has none) is exactly "entry".
bool is_entry_file_name(std::string_view name);

} // namespace teskan::queue
