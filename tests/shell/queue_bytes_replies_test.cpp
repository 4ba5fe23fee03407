/*
 * Checks that entry_bytes_reply and list_bytes_reply split queue entries into JSON text, with a
 * null placeholder where each payload goes, plus one part per entry carrying that payload's bytes.
 * It also checks that bytes_reply_json splices the parts back into exactly the text the plain JSON
 * writers produce.
 */
#include "shell/queue_bytes_replies.h"

#include "queue/entry_json.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace teskan::shell {
namespace {

using queue::QueueEntry;

// Each part holds its place in the text with "null", and the page finds it by the part's path.
void expect_parts_in_place(const framework::BytesReply& reply, const std::vector<QueueEntry>& entries,
                           const std::vector<std::string>& paths) {
    // ASSERT, not EXPECT: the loop indexes parts by entry position, so a count mismatch must stop
    // here rather than read past the end.
    ASSERT_EQ(reply.parts.size(), entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(reply.json.substr(reply.parts[i].at, 4), "null") << i;
        EXPECT_EQ(reply.parts[i].path, paths[i]);
        // The part carries the entry's payload bytes unchanged, and parts follow entry order.
        EXPECT_EQ(reply.parts[i].bytes, entries[i].payload) << i;
    }
}

TEST(QueueBytesReplies, AnEntryIsItsFileBytesWithThePayloadApart) {
    // The kind holds quotes, and the payload reaches both ends of the byte range, so escaping and
    // byte values both show in the round trip.
    const QueueEntry entry{"job-1", "say \"hi\"", {0, 1, 255}};
    framework::BytesReply reply = entry_bytes_reply(entry);
    EXPECT_EQ(reply.json, R"({"key":"job-1","kind":"say \"hi\"","payload":null})");
    expect_parts_in_place(reply, {entry}, {R"(["payload"])"});
    // Splicing [0,1,255] in place of null must give exactly what queue_entry_to_json writes for
    // the whole entry.
    EXPECT_EQ(framework::bytes_reply_json(reply), queue::queue_entry_to_json(entry));
}

TEST(QueueBytesReplies, AListIsItsEntriesInOrder) {
    struct Case {
        std::vector<QueueEntry> entries;
        std::string text; // written out in full
    };
    // The cases cover an empty list, which has no parts, and an empty payload. They also repeat
    // key "a" so duplicates keep their own place and order.
    const std::vector<Case> cases = {
        {{}, "[]"},
        {{{"a", "t", {}}}, R"([{"key":"a","kind":"t","payload":[]}])"},
        {{{"a", "t", {1}}, {"b", "\n", {}}, {"a", "t", {2, 255}}},
         R"([{"key":"a","kind":"t","payload":[1]},{"key":"b","kind":"\n","payload":[]},)"
         R"({"key":"a","kind":"t","payload":[2,255]}])"},
    };
    for (const Case& c : cases) {
        framework::BytesReply reply = list_bytes_reply(c.entries);
        std::vector<std::string> paths;
        // Entry i's payload is at [i,"payload"], e.g. [1,"payload"] for the second entry.
        for (std::size_t i = 0; i < c.entries.size(); ++i)
            paths.push_back("[" + std::to_string(i) + ",\"payload\"]");
        expect_parts_in_place(reply, c.entries, paths);
        EXPECT_EQ(framework::bytes_reply_json(reply), c.text);
    }
}

} // namespace
} // namespace teskan::shell
