/*
 * Checks that a queue writer killed with SIGKILL at an arbitrary moment never leaves a mixed entry
 * file behind. Each of 40 rounds forks a child that endlessly puts generations to three keys,
 * kills it after a random delay, reaps it, and then parses every entry file in the queue
 * directory. Each file must name its own key, and its payload must equal the payload recomputed
 * for the generation named in its kind.
 */
#include "queue/queue.h"
#include "queue_test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

namespace teskan::queue::testing {
namespace {

// Runs only in the forked child. ::_exit ends it without running atexit handlers or gtest teardown
// inherited from the parent. A failed put exits with status 2, which the parent's WIFSIGNALED
// assertion then reports.
[[noreturn]] void put_forever() {
    for (unsigned generation = 1; generation < 1'000'000; ++generation) {
        for (const char* key : {"k0", "k1", "k2"}) {
            auto put =
                queue_put(app_id, key, "g" + std::to_string(generation), generation_payload(generation));
            if (!put) ::_exit(2);
        }
    }
    ::_exit(0);
}

class CrashTest : public QueueDirTest {};

// A writer killed at any moment leaves every entry file whole: the one it replaced or the new one.
TEST_F(CrashTest, KilledWriterNeverLeavesAMixedEntry) {
    std::random_device seed_source;
    const unsigned seed = seed_source();
    // The seed is attached to every failure, so the same delays can be replayed.
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> delay_us(0, 25000);

    for (int round = 0; round < 40; ++round) {
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) put_forever();
        if (round == 0) {
            // Let the first writer finish a put, so that later rounds kill it while it replaces entries.
            auto deadline = std::chrono::steady_clock::now() + test_support::patience();
            while (!exists(entry_file("k0.entry")) && std::chrono::steady_clock::now() < deadline)
                ::usleep(1000);
        } else {
            ::usleep(static_cast<useconds_t>(delay_us(random)));
        }
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself with status " << status;

        // A child killed before its first put leaves no queue directory to check.
        if (!exists(m_queue)) continue; // killed before its first put
        for (const auto& file : std::filesystem::directory_iterator(m_queue)) {
            const std::string name = file.path().filename().string();
            if (!is_entry_file_name(name)) continue;
            SCOPED_TRACE("round " + std::to_string(round) + ", " + name);
            auto entry = queue_entry_from_json(read_file(file.path().string()));
            ASSERT_TRUE(entry) << entry.error();
            EXPECT_EQ(entry->key + ".entry", name);
            ASSERT_TRUE(entry->kind.starts_with("g"));
            unsigned generation = static_cast<unsigned>(std::stoul(entry->kind.substr(1)));
            // Any byte left from a half-written file makes this comparison fail.
            EXPECT_TRUE(entry->payload == generation_payload(generation));
        }
    }
    EXPECT_TRUE(exists(entry_file("k0.entry"))) << "no writer ever completed a put";
}

} // namespace
} // namespace teskan::queue::testing
