/*
 * Turns queue entries into byte replies. Each entry's JSON gets null where its payload goes, and a
 * part records that offset, a path to it, and the payload bytes moved out of the entry.
 */
#include "shell/queue_bytes_replies.h"

#include "queue/entry_json.h"

#include <string>
#include <utility>

namespace teskan::shell {
namespace {

// {"key":..,"kind":..,"payload":null} with the payload as a part at `path`.
void append_entry(framework::BytesReply& reply, queue::QueueEntry& entry, std::string path) {
    queue::append_entry_json_head(reply.json, entry.key, entry.kind);
    // The offset is taken before "null" is appended, so it points at the null that the payload
    // replaces.
    reply.parts.push_back({reply.json.size(), std::move(path), std::move(entry.payload)});
    reply.json += "null";
    reply.json += queue::entry_json_tail;
}

} // namespace

framework::BytesReply entry_bytes_reply(queue::QueueEntry entry) {
    framework::BytesReply reply;
    append_entry(reply, entry, "[\"payload\"]");
    return reply;
}

framework::BytesReply list_bytes_reply(std::vector<queue::QueueEntry> entries) {
    framework::BytesReply reply;
    reply.parts.reserve(entries.size());
    reply.json.push_back('[');
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i) reply.json.push_back(',');
        // For example, the third entry's path is [2,"payload"].
        append_entry(reply, entries[i], "[" + std::to_string(i) + ",\"payload\"]");
    }
    reply.json.push_back(']');
    return reply;
}

} // namespace teskan::shell
