/*
 * Formats queue statistics as a small JSON object by plain concatenation of the two counts.
 */
#include "queue/queue_replies.h"

namespace teskan::queue {

std::string queue_stats_reply(const QueueStats& stats) {
    return "{\"entries\":" + std::to_string(stats.entries) +
           ",\"bytes_used\":" + std::to_string(stats.bytes_used) + "}";
}

} // namespace teskan::queue
