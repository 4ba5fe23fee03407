#pragma once
// The JSON text the dispatcher answers queue_stats with. Entries are answered with their file's bytes
// (entry_json.h).

#include "queue/queue_listing.h"

#include <string>

namespace teskan::queue {

// {"entries":N,"bytes_used":M}
std::string queue_stats_reply(const QueueStats& stats);

} // namespace teskan::queue
