#include "base/file_io.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// The test binary is linked with --wrap=write: write(2) on one chosen descriptor follows a script, so
// that a write can be made short, interrupted, failing or accepting nothing.
extern "C" ssize_t __real_write(int fd, const void* data, size_t size);

namespace {

struct WriteScript {
    int fd = -1;
    // One step per call: n > 0 accepts at most n bytes, 0 accepts nothing, -e fails with errno e.
    // The last step repeats; with no steps every write goes through.
    std::vector<long> steps;
    std::size_t calls = 0;
};
WriteScript g_script;

// A writer that never gives up would call for ever: after this many calls it is stopped with an error
// the test does not expect, so it fails instead of hanging.
constexpr std::size_t runaway_calls = 1000;

} // namespace

extern "C" ssize_t __wrap_write(int fd, const void* data, size_t size) {
    if (fd != g_script.fd) return __real_write(fd, data, size);
    std::size_t call = g_script.calls++;
    if (call >= runaway_calls) {
        errno = ELOOP;
        return -1;
    }
    if (g_script.steps.empty()) return __real_write(fd, data, size);
    long step = g_script.steps[std::min(call, g_script.steps.size() - 1)];
    if (step < 0) {
        errno = static_cast<int>(-step);
        return -1;
    }
    if (step == 0) return 0;
    return __real_write(fd, data, std::min(size, static_cast<std::size_t>(step)));
}

namespace teskan {
namespace {

namespace fs = std::filesystem;

class FileIoTest : public testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "teskan-file-io-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
    }
    void TearDown() override {
        g_script = {};
        fs::remove_all(m_dir);
    }

    fs::path m_dir;
};

TEST_F(FileIoTest, WriteAllGoesOnUntilEveryByteIsWrittenOrAWriteFails) {
    const std::string text = "the whole report, every byte of it";
    constexpr long all = 1 << 20;
    struct Case {
        const char* name;
        std::vector<long> steps;
        int expected;
        std::size_t calls; // write calls made
        std::string written;
    };
    const std::vector<Case> cases = {
        {"one write", {}, 0, 1, text},
        {"short writes", {5, 1, 7, all}, 0, 4, text},
        {"interrupted", {-EINTR, 3, -EINTR, all}, 0, 4, text},
        {"disk full", {4, -ENOSPC}, ENOSPC, 2, text.substr(0, 4)},
        // This writer takes nothing for ever: trying again would never end.
        {"accepts nothing", {4, 0}, write_accepted_nothing, 2, text.substr(0, 4)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = m_dir / "out";
        int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        g_script = {fd, c.steps, 0};
        EXPECT_EQ(write_all(fd, text.data(), text.size()), c.expected);
        EXPECT_EQ(g_script.calls, c.calls);
        g_script = {};
        ::close(fd);
        std::ifstream in(file, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), c.written);
    }
}

TEST_F(FileIoTest, WriteErrorTexts) {
    EXPECT_EQ(write_error_text(write_accepted_nothing), "failed to write whole buffer");
    EXPECT_EQ(write_error_text(ENOSPC), "No space left on device (os error 28)");
}

TEST_F(FileIoTest, CreateDirectoryAll) {
    const mode_t old_mask = ::umask(022);
    fs::create_directory(m_dir / "there");
    std::ofstream(m_dir / "file") << "not a directory";
    fs::create_directory_symlink(m_dir / "there", m_dir / "link");
    struct Case {
        std::string path; // under the test directory
        int expected;
    };
    const std::vector<Case> cases = {
        {"there", 0},    {"a/b/c", 0},     {"d/e//", 0},        {"link", 0},
        {"link/new", 0}, {"file", EEXIST}, {"file/x", ENOTDIR}, {"file/x/y", ENOTDIR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const fs::path path = m_dir / c.path;
        EXPECT_EQ(create_directory_all(path.string()), c.expected);
        if (c.expected == 0) {
            EXPECT_TRUE(fs::is_directory(path));
            EXPECT_EQ(fs::status(path).permissions(), fs::perms(0755));
        }
    }
    EXPECT_EQ(fs::status(m_dir / "a" / "b").permissions(), fs::perms(0755));
    EXPECT_EQ(create_directory_all(""), 0);
    ::umask(old_mask);
}

} // namespace
} // namespace teskan
