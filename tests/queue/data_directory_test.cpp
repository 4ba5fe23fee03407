/*
 * Tests how the application data directory, and the queue directory under it, are resolved from
 * XDG_DATA_HOME, HOME and the password database, and how path pieces are joined. The table-driven
 * test sets both variables for each case through ScopedEnv and compares the result with an
 * expected path. The second test checks that every queue command fails with one message when no
 * home can be found, and the last pins join_path's slash handling.
 */
#include "base/data_directory.h"
#include "queue/queue.h"
#include "queue_test_support.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

namespace teskan::queue::testing {
namespace {

// Home directory of the current real user from the password database, or empty when there is no
// entry or it has no directory.
std::string password_home() {
    const passwd* entry = ::getpwuid(::getuid());
    return entry && entry->pw_dir ? entry->pw_dir : "";
}

struct DataDirCase {
    const char* name;
    std::optional<std::string> xdg_data_home;
    std::optional<std::string> home;
    std::string expected_app_dir; // "<pw>" stands for the password database's home directory
};

// An absolute, non-empty XDG_DATA_HOME wins. Otherwise a non-empty HOME, even a relative one, is
// used with .local/share. Otherwise the password-database home is used. In every case the queue
// directory is the app directory plus /offline-queue.
TEST(DataDirectoryTest, FollowsXdgThenHomeThenPasswordDatabase) {
    const std::vector<DataDirCase> cases = {
        {"absolute xdg wins", "/x/data", "/h", "/x/data/org.holloweskarn.teskan"},
        {"xdg root gets one slash", "/", "/h", "/org.holloweskarn.teskan"},
        {"xdg trailing slash", "/x/", "/h", "/x/org.holloweskarn.teskan"},
        {"relative xdg is ignored", "rel/data", "/h", "/h/.local/share/org.holloweskarn.teskan"},
        {"empty xdg is ignored", "", "/h", "/h/.local/share/org.holloweskarn.teskan"},
        {"home root", std::nullopt, "/", "/.local/share/org.holloweskarn.teskan"},
        {"relative home used as is", std::nullopt, "h", "h/.local/share/org.holloweskarn.teskan"},
        {"unset home", std::nullopt, std::nullopt, "<pw>/.local/share/org.holloweskarn.teskan"},
        {"empty home", std::nullopt, "", "<pw>/.local/share/org.holloweskarn.teskan"},
    };
    const std::string pw = password_home();
    ASSERT_FALSE(pw.empty()) << "this test needs a password-database entry for the current user";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEnv xdg("XDG_DATA_HOME", c.xdg_data_home);
        ScopedEnv home("HOME", c.home);
        std::string expected = c.expected_app_dir;
        // For example, a pw of "/home/u" gives "/home/u/.local/share/org.holloweskarn.teskan".
        if (expected.starts_with("<pw>")) expected = join_path(pw, ".local/share/org.holloweskarn.teskan");
        auto app_dir = application_data_directory(app_id);
        ASSERT_TRUE(app_dir) << app_dir.error();
        EXPECT_EQ(*app_dir, expected);
        auto queue_dir = queue_directory(app_id);
        ASSERT_TRUE(queue_dir);
        EXPECT_EQ(*queue_dir, expected + "/offline-queue");
    }
}

// A user with no home anywhere: no HOME, no XDG_DATA_HOME and no password-database entry.
// Needs a process of its own, since it gives up the current user id.
TEST(DataDirectoryTest, NoHomeMakesEveryQueueCommandFail) {
    // Only root can switch to an arbitrary user id.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to switch to a user id without a password entry";
    // Counts down from a high user id until one with no password-database entry is found.
    uid_t stranger = 0x7ffffff0;
    while (::getpwuid(stranger))
        --stranger;

    // Runs in a child because setresuid to a non-root id drops root for good, and the environment
    // changes must not reach the test process.
    ChildResult child = run_in_child([&] {
        ::unsetenv("HOME");
        ::unsetenv("XDG_DATA_HOME");
        // Exit status 2 marks a failed switch, which the status assertion below catches.
        if (::setresuid(stranger, stranger, stranger) != 0) ::_exit(2);
        std::string report;
        auto note = [&](const char* what, const std::string& text) {
            report += std::string(what) + "=" + text + "\n";
        };
        note("data", user_data_directory() ? "found" : user_data_directory().error());
        // The size check comes after the directory lookup, so even an oversized put names the directory.
        std::vector<std::uint8_t> oversized(max_payload_bytes + 1);
        auto put = queue_put(app_id, "k", "t", oversized);
        note("put", put ? "ok" : put.error());
        // The key is also invalid, yet the expected error is the directory one, so get resolves
        // the directory before it checks the key.
        auto get = queue_get(app_id, "../escape");
        note("get", get ? "ok" : get.error());
        auto removed = queue_remove(app_id, "k");
        note("remove", removed ? "ok" : removed.error());
        auto list = queue_list(app_id, std::nullopt);
        note("list", list ? "ok" : list.error());
        auto stats = queue_stats(app_id);
        note("stats", stats ? "ok" : stats.error());
        auto location = queue_location(app_id);
        note("location", location ? "ok" : location.error());
        return report;
    });
    const std::string& report = child.text;
    ASSERT_TRUE(WIFEXITED(child.status) && WEXITSTATUS(child.status) == 0) << child.status;

    // Every command gives the same message, which wraps the data-directory error "unknown path".
    const std::string none = "this platform has no application data directory: unknown path";
    EXPECT_EQ(report, "data=unknown path\nput=" + none + "\nget=" + none + "\nremove=" + none +
                          "\nlist=" + none + "\nstats=" + none + "\nlocation=" + none + "\n");
}

TEST(DataDirectoryTest, JoinPutsOneSlashBetweenParts) {
    EXPECT_EQ(join_path("/a", "b"), "/a/b");
    EXPECT_EQ(join_path("/a/", "b"), "/a/b");
    // A trailing slash on the first part is not doubled, so the root joins to "/b".
    EXPECT_EQ(join_path("/", "b"), "/b");
    EXPECT_EQ(join_path("/a//", "b"), "/a//b"); // nothing is normalised
}

} // namespace
} // namespace teskan::queue::testing
