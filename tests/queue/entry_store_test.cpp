/*
 * Tests the on-disk entry store through queue_put, queue_get and queue_remove. It covers exact
 * file contents, replacement of an entry, and size and kind limits with the order in which they
 * are checked. It also covers the permission bits of the queue directory and entry files, how get
 * treats foreign or damaged files, and how OS failures are reported. Each test works in a queue
 * location supplied by QueueDirTest, and entry_file names files inside the queue directory. A put
 * writes a .partial temporary file and then commits it to the .entry file, and several tests make
 * one of these steps fail.
 */
#include "queue/queue.h"
#include "queue_test_support.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace teskan::queue::testing {
namespace {

// Expected refusal texts, compared whole.
const std::string too_big = "a queue entry may hold at most 40 MB";
const std::string bad_kind = "a queue entry kind must be between 1 and 64 characters";

// Collapses a void result to "ok" or its error text, so outcomes compare as strings.
std::string outcome(const Result<void>& result) {
    return result ? "ok" : result.error();
}

class EntryStoreTest : public QueueDirTest {};

TEST_F(EntryStoreTest, PutThenGetReturnsTheEntry) {
    ASSERT_EQ(outcome(queue_put(app_id, "job-1", "note", bytes({1, 2, 255}))), "ok");
    EXPECT_EQ(read_file(entry_file("job-1.entry")), R"({"key":"job-1","kind":"note","payload":[1,2,255]})");
    auto got = queue_get(app_id, "job-1");
    ASSERT_TRUE(got) << got.error();
    ASSERT_TRUE(got->has_value());
    EXPECT_EQ(**got, (QueueEntry{"job-1", "note", bytes({1, 2, 255})}));
    // The temporary file does not remain after a successful put.
    EXPECT_FALSE(exists(entry_file("job-1.entry.partial")));
}

TEST_F(EntryStoreTest, SecondPutReplacesTheEntry) {
    ASSERT_EQ(outcome(queue_put(app_id, "k", "first", bytes({1, 2, 3, 4, 5, 6}))), "ok");
    ASSERT_EQ(outcome(queue_put(app_id, "k", "second", bytes({9}))), "ok");
    auto got = queue_get(app_id, "k");
    ASSERT_TRUE(got && got->has_value());
    EXPECT_EQ(**got, (QueueEntry{"k", "second", bytes({9})}));
}

// Size is checked before kind. Kind length counts characters, not bytes: 64 two-byte characters
// are 128 bytes yet pass, while 65 one-byte characters fail.
TEST_F(EntryStoreTest, SizeAndKindLimits) {
    struct Case {
        const char* name;
        std::size_t payload_bytes;
        std::string kind;
        std::string expected;
    };
    std::string two_byte_letters;
    for (int i = 0; i < 64; ++i)
        two_byte_letters += "\xC3\xA9";
    const std::vector<Case> cases = {
        {"payload at the limit", max_payload_bytes, "t", "ok"},
        {"empty payload", 0, "t", "ok"},
        {"64 two-byte letters", 1, two_byte_letters, "ok"},
        {"one byte over", max_payload_bytes + 1, "t", too_big},
        {"over and a bad kind: size first", max_payload_bytes + 1, "", too_big},
        {"65 letters", 1, std::string(65, 'a'), bad_kind},
        {"empty kind", 1, "", bad_kind},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> payload(c.payload_bytes, 255);
        EXPECT_EQ(outcome(queue_put(app_id, "k", c.kind, payload)), c.expected);
        // A refused put must not create even the data directory.
        if (c.expected != "ok") {
            // A refusal before the directory step leaves the disk alone.
            EXPECT_FALSE(exists(m_data)) << "created " << m_data;
            continue;
        }
        auto got = queue_get(app_id, "k");
        ASSERT_TRUE(got && got->has_value());
        EXPECT_EQ((*got)->kind, c.kind);
        EXPECT_EQ((*got)->payload, payload);
        // Cleared after each accepted put, so the next refusal can check that nothing was created.
        std::filesystem::remove_all(m_data);
    }
}

// The key is checked only after the queue directory has been made with mode 0700, so a refused key
// still leaves an empty, restricted directory.
TEST_F(EntryStoreTest, RefusedKeyStillCreatesAndRestrictsTheDirectory) {
    EXPECT_EQ(outcome(queue_put(app_id, "../escape", "t", bytes({1}))),
              "a queue key may contain only letters, digits, dash, underscore and dot");
    EXPECT_EQ(mode_bits(m_queue), 0700u);
    EXPECT_TRUE(std::filesystem::is_empty(m_queue));
    EXPECT_FALSE(exists(m_data + "/org.holloweskarn.teskan/escape.entry"));
}

TEST_F(EntryStoreTest, ModeBitsAfterPut) {
    // With umask 022, a directory created with default bits comes out 0755, which is what the
    // parent check expects. The old mask is restored at the end.
    mode_t old_mask = ::umask(022);
    struct Case {
        const char* name;
        std::optional<unsigned> existing_dir_mode;
    };
    // Whatever mode an existing queue directory has, even 0000, the put succeeds and leaves the
    // directory at 0700.
    for (const Case& c : {Case{"fresh directory", std::nullopt}, Case{"widened directory", 0777u},
                          Case{"closed directory", 0000u}, Case{"group bits", 0750u}}) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(m_data);
        if (c.existing_dir_mode) {
            std::filesystem::create_directories(m_queue);
            ASSERT_EQ(::chmod(m_queue.c_str(), *c.existing_dir_mode), 0);
        }
        ASSERT_EQ(outcome(queue_put(app_id, "k", "t", bytes({1}))), "ok");
        EXPECT_EQ(mode_bits(m_queue), 0700u);
        EXPECT_EQ(mode_bits(entry_file("k.entry")), 0600u);
        // Parents are made with the ordinary bits; only the queue directory is restricted.
        EXPECT_EQ(mode_bits(m_data), 0755u);
    }
    ::umask(old_mask);
}

// Get reports what the file holds and distinguishes "none" from an error.
TEST_F(EntryStoreTest, GetAnswersWhatTheFileHolds) {
    auto get = [&](const std::string& key) -> std::string {
        auto got = queue_get(app_id, key);
        if (!got) return "error: " + got.error();
        return got->has_value() ? queue_entry_to_json(**got) : "none";
    };
    EXPECT_EQ(get("never"), "none"); // no queue directory yet
    EXPECT_FALSE(exists(m_queue));

    ASSERT_EQ(outcome(queue_put(app_id, "real", "t", bytes({}))), "ok");
    write_file(entry_file("other.entry"), R"(["y","t",[7]])");
    write_file(entry_file("damaged.entry"), R"({"key":"damaged","kind":"t","payload":[)");

    EXPECT_EQ(get("never"), "none");
    // other.entry holds key "y" in array form. Get returns it as it is, without comparing it with
    // the requested key.
    EXPECT_EQ(get("other"), R"({"key":"y","kind":"t","payload":[7]})");
    // A damaged file reads as no entry, and the file is left on disk.
    EXPECT_EQ(get("damaged"), "none");
    EXPECT_TRUE(exists(entry_file("damaged.entry")));
    // ".." gets its own message, unlike the character-set message that "../escape" gets from put.
    EXPECT_EQ(get(".."), "error: a queue key may not be a relative path");
}

TEST_F(EntryStoreTest, RemoveDeletesOnlyTheEntryFile) {
    // Removing a missing entry succeeds and does not create the queue directory.
    ASSERT_EQ(outcome(queue_remove(app_id, "k")), "ok"); // nothing there at all
    EXPECT_FALSE(exists(m_queue));
    ASSERT_EQ(outcome(queue_put(app_id, "k", "t", bytes({1}))), "ok");
    write_file(entry_file("k.entry.partial"), "left over");
    EXPECT_EQ(outcome(queue_remove(app_id, "k")), "ok");
    // Repeating a remove is also ok.
    EXPECT_EQ(outcome(queue_remove(app_id, "k")), "ok");
    EXPECT_FALSE(exists(entry_file("k.entry")));
    // Remove touches only the .entry file, so a leftover temporary file stays.
    EXPECT_TRUE(exists(entry_file("k.entry.partial")));
    EXPECT_EQ(outcome(queue_remove(app_id, "a/b")),
              "a queue key may contain only letters, digits, dash, underscore and dot");
}

// The leftover is 10000 bytes, yet the result holds only the new entry, so the put empties the
// temporary file before writing it.
TEST_F(EntryStoreTest, LeftoverTemporaryFileIsEmptiedAndReused) {
    std::filesystem::create_directories(m_queue);
    write_file(entry_file("k.entry.partial"), std::string(10000, 'x'));
    ASSERT_EQ(outcome(queue_put(app_id, "k", "t", bytes({5}))), "ok");
    EXPECT_EQ(read_file(entry_file("k.entry")), R"({"key":"k","kind":"t","payload":[5]})");
}

// Failures that can be arranged even as root: something of the wrong type stands where a file should be.
TEST_F(EntryStoreTest, FailuresCarryTheOsCause) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::function<std::string()> act;
        std::string expected;
    };
    // Each case starts from an empty location, builds one obstacle, and expects the failing step's
    // message followed by the OS error text and number.
    auto put = [] { return outcome(queue_put(app_id, "k", "t", bytes({1}))); };
    auto make_dir = [this](const std::string& name) {
        std::filesystem::create_directories(entry_file(name) + "/inside");
    };
    const std::vector<Case> cases = {
        {"data directory is a file",
         [&] {
             std::filesystem::create_directories(m_data);
             // A plain file where the application directory should be makes creating the queue
             // directory fail.
             write_file(m_data + "/org.holloweskarn.teskan", "");
         },
         put, "could not create the queue directory: Not a directory (os error 20)"},
        {"temporary file is a directory", [&] { make_dir("k.entry.partial"); }, put,
         "could not write the queue entry: Is a directory (os error 21)"},
        {"entry file is a directory", [&] { make_dir("k.entry"); }, put,
         "could not commit the queue entry: Is a directory (os error 21)"},
        {"get of a directory", [&] { make_dir("k.entry"); },
         [] {
             auto got = queue_get(app_id, "k");
             return got ? std::string("ok") : got.error();
         },
         "could not read the queue entry: Is a directory (os error 21)"},
        {"remove of a directory", [&] { make_dir("k.entry"); },
         [] { return outcome(queue_remove(app_id, "k")); },
         "could not remove the queue entry: Is a directory (os error 21)"},
    };
    // remove_all between cases, so each obstacle is the only thing present.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(m_data);
        c.arrange();
        EXPECT_EQ(c.act(), c.expected);
    }
}

// When the commit fails, the complete temporary file stays behind and the directory in the entry's
// place is left as it was.
TEST_F(EntryStoreTest, FailedCommitLeavesTheWrittenTemporaryFile) {
    std::filesystem::create_directories(entry_file("k.entry") + "/inside");
    EXPECT_EQ(outcome(queue_put(app_id, "k", "t", bytes({1}))),
              "could not commit the queue entry: Is a directory (os error 21)");
    EXPECT_EQ(read_file(entry_file("k.entry.partial")), R"({"key":"k","kind":"t","payload":[1]})");
    EXPECT_TRUE(std::filesystem::is_directory(entry_file("k.entry")));
}

// A file-size limit makes the write itself fail; run in a child so the limit stays there.
TEST_F(EntryStoreTest, WriteFailureKeepsTheOldEntry) {
    ASSERT_EQ(outcome(queue_put(app_id, "k", "old", bytes({1}))), "ok");
    ChildResult child = run_in_child([&] {
        // Ignoring SIGXFSZ makes an over-limit write return an error instead of ending the child.
        std::signal(SIGXFSZ, SIG_IGN);
        // Soft and hard limits of 1000 bytes on the size of any file this child writes.
        rlimit limit{1000, 1000};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        return outcome(queue_put(app_id, "k", "new", std::vector<std::uint8_t>(10000, 7)));
    });
    const std::string& text = child.text;
    EXPECT_EQ(text, "could not write the queue entry: File too large (os error 27)");
    // The failed write leaves the old entry file intact.
    EXPECT_EQ(read_file(entry_file("k.entry")), R"({"key":"k","kind":"old","payload":[1]})");
    // The temporary file holds exactly the 1000 bytes the limit allowed.
    EXPECT_EQ(read_file(entry_file("k.entry.partial")).size(), 1000u);
}

} // namespace
} // namespace teskan::queue::testing
