#include "queue/queue.h"
#include "queue_test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>

namespace teskan::queue::testing {
namespace {

// A reader that runs away on /dev/zero must stop at a bad_alloc in its child, not take the machine's
// memory with it: the child may grow by 1 GiB beyond what it already maps.
void cap_memory() {
    std::ifstream statm("/proc/self/statm");
    unsigned long pages = 0;
    statm >> pages;
    const rlim_t cap = pages * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + (rlim_t{1} << 30);
    rlimit limit{cap, cap};
    ::setrlimit(RLIMIT_AS, &limit);
}

// Runs one command in a watched child; a crash, or a command that blocks, shows as the text.
std::string run_watched(const std::function<std::string()>& command) {
    ChildResult child = run_in_child([&] {
        cap_memory();
        return command();
    });
    if (child.timed_out) return "blocked: killed at the time limit";
    if (!WIFEXITED(child.status) || WEXITSTATUS(child.status) != 0)
        return "the child ended with status " + std::to_string(child.status) + ": " + child.text;
    return child.text;
}

std::string listed_keys() {
    auto list = queue_list(app_id, std::nullopt);
    if (!list) return "error: " + list.error();
    std::string keys;
    for (const auto& entry : *list)
        keys += entry.key + " ";
    return keys;
}

std::string counted() {
    auto stats = queue_stats(app_id);
    if (!stats) return "error: " + stats.error();
    return std::to_string(stats->entries) + " entries, " + std::to_string(stats->bytes_used) + " bytes";
}

std::string got(const std::string& key) {
    auto entry = queue_get(app_id, key);
    if (!entry) return entry.error();
    return entry->has_value() ? queue_entry_to_json(**entry) : "none";
}

void make_socket(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(path.size(), sizeof address.sun_path) << path;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << path;
    ::close(fd);
}

class SpecialFilesTest : public QueueDirTest {};

// Only regular files hold entries. Whatever else stands under an entry name, listing skips it, statistics
// count it as the directory reports it, and get names the cause; none of them waits or reads without end.
TEST_F(SpecialFilesTest, OnlyRegularFilesAreEntries) {
    const std::string unfit = "could not read the queue entry: Invalid argument (os error 22)";
    const std::string fifo_outside = m_temp.path() + "/fifo";
    ASSERT_EQ(::mkfifo(fifo_outside.c_str(), 0600), 0);
    struct Case {
        const char* key;
        std::function<void(const std::string& path)> make;
        std::string get;
    };
    const std::vector<Case> cases = {
        {"fifo", [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }, unfit},
        {"link-to-fifo",
         [&](const std::string& path) { ASSERT_EQ(::symlink(fifo_outside.c_str(), path.c_str()), 0); },
         unfit},
        {"zero", [](const std::string& path) { ASSERT_EQ(::symlink("/dev/zero", path.c_str()), 0); }, unfit},
        {"null", [](const std::string& path) { ASSERT_EQ(::symlink("/dev/null", path.c_str()), 0); }, unfit},
        {"socket", make_socket, "could not read the queue entry: No such device or address (os error 6)"},
        {"folder", [](const std::string& path) { ASSERT_EQ(::mkdir(path.c_str(), 0700), 0); },
         "could not read the queue entry: Is a directory (os error 21)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        std::filesystem::remove_all(m_data);
        ASSERT_TRUE(queue_put(app_id, "good", "t", bytes({1, 2, 3})));
        const std::uint64_t good_size = std::filesystem::file_size(entry_file("good.entry"));
        const std::string path = entry_file(std::string(c.key) + ".entry");
        c.make(path);
        struct stat st {};
        ASSERT_EQ(::lstat(path.c_str(), &st), 0);
        const std::uint64_t special_size = static_cast<std::uint64_t>(st.st_size);

        EXPECT_EQ(run_watched(listed_keys), "good ");
        EXPECT_EQ(run_watched(counted), "2 entries, " + std::to_string(good_size + special_size) + " bytes");
        EXPECT_EQ(run_watched([&] { return got(c.key); }), c.get);
    }
}

} // namespace
} // namespace teskan::queue::testing
