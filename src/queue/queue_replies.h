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

// Answers a queue_list call: the array, or a rejection with the error text as a JSON string.
// Reply is anything with resolve(json_text) and reject(json_text), such as the framework's reply handle.
template <class Reply> void queue_list_reply(Reply& reply, const Result<std::vector<QueueEntry>>& listed) {
    if (listed) {
        reply.resolve(queue_list_json(*listed));
    } else {
        reply.reject(json_string(listed.error()));
    }
}

} // namespace teskan::queue
