#pragma once
// The JSON texts the dispatcher answers queue commands with. Errors travel as JSON strings, unchanged.

#include "base/result.h"
#include "queue/entry_json.h"
#include "queue/queue_entry.h"
#include "queue/queue_listing.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace teskan::queue {

// [entry,entry,...] with each entry as its file bytes; "[]" when empty.
std::string queue_list_json(const std::vector<QueueEntry>& entries);

// The entry's object, or null when there is none.
std::string queue_get_json(const std::optional<QueueEntry>& entry);

// {"entries":N,"bytes_used":M}
std::string queue_stats_reply(const QueueStats& stats);

} // namespace teskan::queue
