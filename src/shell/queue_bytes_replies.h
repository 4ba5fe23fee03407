#pragma once
// The replies of queue_get and queue_list with each payload kept as bytes, so that the framework can
// send a large one by the bridge's bytes lane. Written out as text, each entry is its file's bytes
// and a list is "[entry,entry,...]".

#include "framework/bridge/bytes_reply.h"
#include "queue/queue_entry.h"

#include <vector>

namespace teskan::shell {

framework::BytesReply entry_bytes_reply(queue::QueueEntry entry);
framework::BytesReply list_bytes_reply(std::vector<queue::QueueEntry> entries);

} // namespace teskan::shell
