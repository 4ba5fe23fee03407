#pragma once
// The JSON texts the dispatcher answers queue commands with. Errors travel as JSON strings, unchanged.

#include "base/json_reply.h"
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

// The answer to a queue_list call: the array, or a rejection with the error text as a JSON string.
JsonReply queue_list_reply(const Result<std::vector<QueueEntry>>& listed);

} // namespace teskan::queue
