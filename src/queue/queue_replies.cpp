#include "queue/queue_replies.h"

namespace teskan::queue {

std::string queue_list_json(const std::vector<QueueEntry>& entries) {
    // An upper bound, so that the text is never copied while it grows.
    std::size_t size = 2 + entries.size();
    for (const QueueEntry& entry : entries)
        size += 32 + 6 * (entry.key.size() + entry.kind.size()) + 4 * entry.payload.size() + 4;
    std::string out;
    out.reserve(size);
    out.push_back('[');
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i) out.push_back(',');
        append_queue_entry_json(out, entries[i]);
    }
    out.push_back(']');
    return out;
}

std::string queue_get_json(const std::optional<QueueEntry>& entry) {
    return entry ? queue_entry_to_json(*entry) : std::string("null");
}

std::string queue_stats_reply(const QueueStats& stats) {
    return "{\"entries\":" + std::to_string(stats.entries) +
           ",\"bytes_used\":" + std::to_string(stats.bytes_used) + "}";
}

} // namespace teskan::queue
