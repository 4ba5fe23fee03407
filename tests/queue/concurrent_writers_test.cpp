#include "queue/queue.h"
#include "queue_test_support.h"

#include <gtest/gtest.h>

#include <chrono>

namespace teskan::queue::testing {
namespace {

constexpr unsigned writer_count = 4;
constexpr unsigned puts_per_writer = 100;
constexpr unsigned max_payload = 20000;

std::string kind_of(unsigned generation) {
    return "g" + std::to_string(generation);
}

// What is wrong with one read of the key, or "" when it is a whole entry of some generation.
std::string check_whole(const Result<std::optional<QueueEntry>>& got) {
    if (!got) return "get failed: " + got.error();
    if (!got->has_value()) return "get read no entry";
    const QueueEntry& entry = **got;
    if (entry.key != "k" || !entry.kind.starts_with("g")) return "get read " + queue_entry_to_json(entry);
    const auto generation = static_cast<unsigned>(std::stoul(entry.kind.substr(1)));
    if (entry.payload != generation_payload(generation, max_payload)) return "get read a torn " + entry.kind;
    return "";
}

class ConcurrentWritersTest : public QueueDirTest {};

// Two shells started at once write the same key from two processes: every put must land whole and
// succeed, and a reader meanwhile always finds a whole entry.
TEST_F(ConcurrentWritersTest, PutsOfOneKeyFromSeveralProcesses) {
    ASSERT_TRUE(queue_put(app_id, "k", kind_of(0), generation_payload(0, max_payload)));

    std::vector<StartedChild> writers;
    for (unsigned writer = 1; writer <= writer_count; ++writer) {
        writers.push_back(start_child([writer]() -> std::string {
            for (unsigned i = 0; i < puts_per_writer; ++i) {
                const unsigned generation = writer * 1000 + i;
                auto put =
                    queue_put(app_id, "k", kind_of(generation), generation_payload(generation, max_payload));
                if (!put) return "put " + std::to_string(generation) + ": " + put.error();
            }
            return "";
        }));
    }

    // Read for as long as any writer is still at work.
    unsigned reads = 0;
    std::string first_fault;
    const auto deadline = std::chrono::steady_clock::now() + test_support::patience();
    auto writing = [&] {
        for (const StartedChild& writer : writers)
            if (!writer.ended()) return true;
        return false;
    };
    while (writing() && std::chrono::steady_clock::now() < deadline) {
        std::string fault = check_whole(queue_get(app_id, "k"));
        if (first_fault.empty()) first_fault = fault;
        ++reads;
    }
    EXPECT_EQ(first_fault, "") << "after " << reads << " reads";

    for (StartedChild& writer : writers) {
        ChildResult result = wait_for_child(writer);
        EXPECT_FALSE(result.timed_out);
        EXPECT_EQ(result.text, "");
        EXPECT_EQ(result.status, 0);
    }
    EXPECT_EQ(check_whole(queue_get(app_id, "k")), "");
}

} // namespace
} // namespace teskan::queue::testing
