/*
 * Checks how the queue lists its entries and counts its directory, with a fixture that gives each
 * test a private data directory. Entries are added through queue_put or by writing files straight
 * into the queue directory, so tests can plant hand-made, damaged or non-regular names beside real
 * ones. Listing is compared as a sequence of keys, and statistics as an entry count plus a byte
 * total. Listing returns only entries it can read, while statistics also count unreadable
 * entry-named items at the size the directory reports.
 */
#include "queue/queue.h"
#include "queue_test_support.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace teskan::queue::testing {
namespace {

class QueueListingTest : public QueueDirTest {
  protected:
    // Stops only this helper on failure, because ASSERT in a helper returns from the helper and
    // not from the test.
    void put(const std::string& key, const std::string& kind, std::vector<std::uint8_t> payload = {}) {
        auto result = queue_put(app_id, key, kind, payload);
        ASSERT_TRUE(result) << result.error();
    }

    // Keys keep the order queue_list returns; a failed list marks the test failed and yields an
    // empty vector, so the comparison after it fails instead of crashing.
    std::vector<std::string> listed_keys(std::optional<std::string_view> kind = std::nullopt) {
        auto list = queue_list(app_id, kind);
        EXPECT_TRUE(list) << list.error();
        std::vector<std::string> keys;
        if (list)
            for (const auto& entry : *list)
                keys.push_back(entry.key);
        return keys;
    }

    // A failed count marks the test failed and returns a default QueueStats for the comparison
    // that follows.
    QueueStats stats() {
        auto counted = queue_stats(app_id);
        EXPECT_TRUE(counted) << counted.error();
        return counted ? *counted : QueueStats{};
    }
};

using Keys = std::vector<std::string>;

TEST_F(QueueListingTest, NothingEverPut) {
    EXPECT_EQ(listed_keys(), Keys{});
    EXPECT_EQ(stats(), (QueueStats{0, 0}));
    // The location is reported even though the directory does not exist yet; it sits under the
    // XDG_DATA_HOME the fixture set.
    auto location = queue_location(app_id);
    ASSERT_TRUE(location);
    EXPECT_EQ(*location, m_queue);
    EXPECT_FALSE(exists(m_data)); // none of them creates anything
}

TEST_F(QueueListingTest, SortedByKeyBytes) {
    for (const char* key : {"B", "a.1", "a1", "a", "a-1", "_x"})
        put(key, "t");
    // Byte order, not case-folded: 'B' (0x42) < '_' (0x5F) < 'a' (0x61), and after "a" come '-'
    // (0x2D), '.' (0x2E), '1' (0x31).
    EXPECT_EQ(listed_keys(), (Keys{"B", "_x", "a", "a-1", "a.1", "a1"}));
}

TEST_F(QueueListingTest, SortsByTheKeyInsideTheFile) {
    put("b", "t");
    put("d", "t");
    // x.entry holds the key "c"; z.entry repeats the key "b": both still appear.
    write_file(entry_file("x.entry"), R"({"key":"c","kind":"t","payload":[]})");
    write_file(entry_file("z.entry"), R"(["b","t",[]])");
    // Sorting uses the key read from each file, not the file name, and a repeated key is listed
    // twice; the object form and the three-element array form are both read.
    EXPECT_EQ(listed_keys(), (Keys{"b", "b", "c", "d"}));
}

TEST_F(QueueListingTest, OnlyReadableEntryFilesAreListed) {
    put("good", "t", bytes({1, 2, 3}));
    // Statistics add up this on-disk size, not the 3-byte payload.
    const std::uint64_t good_size = std::filesystem::file_size(entry_file("good.entry"));
    EXPECT_EQ(stats(), (QueueStats{1, good_size}));

    write_file(entry_file("damaged.entry"), "{");                  // listed no, counted yes
    write_file(entry_file("k.entry.partial"), R"(["p","t",[]])");  // neither
    write_file(entry_file(".entry"), R"(["dot","t",[]])");         // neither
    write_file(entry_file("upper.ENTRY"), R"(["upper","t",[]])");  // neither
    std::filesystem::create_directory(entry_file("folder.entry")); // counted as a directory
    write_file(m_temp.path() + "/outside", R"(["linked","t",[]])");
    // The link points at a regular file outside the queue; listing follows it and reads the key
    // "linked".
    ASSERT_EQ(::symlink((m_temp.path() + "/outside").c_str(), entry_file("link.entry").c_str()), 0);

    EXPECT_EQ(listed_keys(), (Keys{"good", "linked"}));
    // For a symbolic link the reported size is the length of its target path, not the size of the
    // file it points to.
    const auto link_size = static_cast<std::uint64_t>((m_temp.path() + "/outside").size());
    struct stat folder {};
    ASSERT_EQ(::lstat(entry_file("folder.entry").c_str(), &folder), 0);
    const auto folder_size = static_cast<std::uint64_t>(folder.st_size);
    // Four items are counted, good, damaged, folder and link, with the damaged file adding its one
    // byte; the .partial, bare .entry and upper-case names are not counted.
    EXPECT_EQ(stats(), (QueueStats{4, good_size + 1 + folder_size + link_size}));
}

TEST_F(QueueListingTest, KindFilterIsExact) {
    put("a", "note");
    put("b", "Note");
    put("c", "note2");
    put("d", "note");
    write_file(entry_file("e.entry"), R"({"key":"e","kind":"","payload":[]})");
    struct Case {
        std::optional<std::string_view> kind;
        Keys expected;
    };
    for (const Case& c : {Case{std::nullopt, {"a", "b", "c", "d", "e"}}, Case{"note", {"a", "d"}},
                          Case{"", {"e"}}, Case{"other", {}}}) {
        // No kind means no filter; a given kind must match exactly, so "Note" and "note2" are left
        // out and "" matches only e.
        EXPECT_EQ(listed_keys(c.kind), c.expected) << (c.kind ? *c.kind : "(none)");
    }
}

TEST_F(QueueListingTest, ListedEntriesAreWrittenAfresh) {
    std::filesystem::create_directories(m_queue);
    write_file(entry_file("a.entry"), R"( ["a","t",[1]] )");
    // Surrounding spaces, an extra field and any field order are all accepted when reading.
    write_file(entry_file("b.entry"), R"({"extra":[{}],"payload":[2],"kind":"t","key":"b"})");
    auto list = queue_list(app_id, std::nullopt);
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 2u);
    // Each listed entry is serialized again in the fixed key, kind, payload order rather than
    // echoing the file's text.
    EXPECT_EQ(queue_entry_to_json((*list)[0]), R"({"key":"a","kind":"t","payload":[1]})");
    EXPECT_EQ(queue_entry_to_json((*list)[1]), R"({"key":"b","kind":"t","payload":[2]})");
}

TEST_F(QueueListingTest, StatsCountFileSizesNotPayloads) {
    put("job-1", "note", bytes({1, 2, 255}));
    // 49 is the byte length of {"key":"job-1","kind":"note","payload":[1,2,255]}, against a 3-byte
    // payload.
    EXPECT_EQ(stats(), (QueueStats{1, 49}));
    EXPECT_EQ(queue_stats_reply(stats()), R"({"entries":1,"bytes_used":49})");
}

TEST_F(QueueListingTest, UnlistableDirectoryIsAnError) {
    std::filesystem::create_directories(m_data + "/org.holloweskarn.teskan");
    // A plain file stands where the queue directory should be, so listing and statistics both fail
    // with the same text.
    write_file(m_queue, "not a directory");
    const std::string expected = "could not read the queue directory: Not a directory (os error 20)";
    auto list = queue_list(app_id, std::nullopt);
    ASSERT_FALSE(list);
    EXPECT_EQ(list.error(), expected);
    auto counted = queue_stats(app_id);
    ASSERT_FALSE(counted);
    EXPECT_EQ(counted.error(), expected);
}

// A home directory whose name is not UTF-8 still holds a working queue; only the reported text is lossy.
TEST(QueueLocationTest, NonUtf8HomeWorksAndIsReportedLossily) {
    TempDir temp;
    const std::string home = temp.path() + "/h\xFF\xFE";
    ScopedEnv xdg("XDG_DATA_HOME", std::nullopt);
    ScopedEnv home_env("HOME", home);
    // With XDG_DATA_HOME unset, the location is taken from HOME plus .local/share.
    auto location = queue_location(app_id);
    ASSERT_TRUE(location);
    EXPECT_EQ(*location,
              temp.path() + "/h\xEF\xBF\xBD\xEF\xBF\xBD/.local/share/org.holloweskarn.teskan/offline-queue");

    auto put = queue_put(app_id, "k", "t", bytes({1}));
    ASSERT_TRUE(put) << put.error();
    // The file is created under the real, non-UTF-8 path, not under the reported text.
    EXPECT_TRUE(exists(home + "/.local/share/org.holloweskarn.teskan/offline-queue/k.entry"));
    auto list = queue_list(app_id, std::nullopt);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->size(), 1u);
}

TEST(QueueRepliesTest, StatsReplyText) {
    // The largest 64-bit count is written in full digits.
    EXPECT_EQ(queue_stats_reply({18446744073709551615ull, 0}),
              R"({"entries":18446744073709551615,"bytes_used":0})");
}

} // namespace
} // namespace teskan::queue::testing
