#pragma once
// A private data directory per test: XDG_DATA_HOME points into a fresh temporary directory,
// and the environment is put back afterwards.

#include "support/patience.h"
#include "support/scoped_env.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace teskan::queue::testing {

inline constexpr std::string_view app_id = "org.holloweskarn.teskan";

// Runs body in a child process, for changes that must not stay with the test (a user id, a
// resource limit), for a call that might never return, or for a second process working beside the
// test; brings back the text body returned and how the child ended. The body may also _exit on its
// own. A child still running when the test's patience (support/patience.h) runs out is killed.
struct ChildResult {
    std::string text;
    int status = 0; // as waitpid reports it
    bool timed_out = false;
};

struct StartedChild {
    pid_t pid = -1;
    int text_fd = -1; // read end of the pipe that carries body's text

    // True once the child has ended, without reaping it.
    bool ended() const {
        siginfo_t info{};
        return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
               info.si_pid != 0;
    }
};

inline StartedChild start_child(const std::function<std::string()>& body) {
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
    pid_t child = ::fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
        ::close(fds[0]);
        // Nothing may escape into the test framework: the child would go on to run the other tests.
        std::string text;
        int code = 0;
        try {
            text = body();
        } catch (const std::exception& error) {
            text = std::string("exception: ") + error.what();
            code = 4;
        } catch (...) {
            text = "exception";
            code = 4;
        }
        ssize_t written = ::write(fds[1], text.data(), text.size());
        ::_exit(written == static_cast<ssize_t>(text.size()) ? code : 3);
    }
    ::close(fds[1]);
    return {child, fds[0]};
}

inline ChildResult wait_for_child(StartedChild child) {
    ChildResult result;
    const auto deadline = std::chrono::steady_clock::now() + test_support::patience();
    char buffer[4096];
    for (;;) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            ::kill(child.pid, SIGKILL);
            result.timed_out = true;
            break;
        }
        pollfd ready{child.text_fd, POLLIN, 0};
        int polled = ::poll(&ready, 1, static_cast<int>(left.count()));
        if (polled == 0 || (polled < 0 && errno == EINTR)) continue;
        if (polled < 0) break;
        ssize_t n = ::read(child.text_fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        result.text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(child.text_fd);
    ::waitpid(child.pid, &result.status, 0);
    return result;
}

inline ChildResult run_in_child(const std::function<std::string()>& body) {
    return wait_for_child(start_child(body));
}

// A payload that follows from its generation number, which the entry's kind carries ("g<n>"), so a
// reader can tell a whole entry from one stitched together from two puts. Sizes vary up to max_size
// so that writes end at different offsets.
inline std::vector<std::uint8_t> generation_payload(unsigned generation, unsigned max_size = 200000) {
    std::vector<std::uint8_t> payload((generation * 7919u) % max_size + 1);
    for (std::size_t i = 0; i < payload.size(); ++i)
        payload[i] = static_cast<std::uint8_t>(generation + i);
    return payload;
}

using test_support::ScopedEnv;

class TempDir {
  public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "teskan-queue-XXXXXX").string();
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (!::mkdtemp(buffer.data())) throw std::runtime_error("mkdtemp failed");
        m_path = buffer.data();
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return m_path; }

  private:
    std::string m_path;
};

class QueueDirTest : public ::testing::Test {
  protected:
    TempDir m_temp;
    std::string m_data = m_temp.path() + "/data";
    ScopedEnv m_xdg{"XDG_DATA_HOME", m_data};
    std::string m_queue = m_data + "/org.holloweskarn.teskan/offline-queue";

    std::string entry_file(std::string_view name) const { return m_queue + "/" + std::string(name); }
};

inline bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

inline unsigned mode_bits(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return 0xFFFFFFFFu;
    return st.st_mode & 07777;
}

inline std::string read_file(const std::string& path) {
    std::string out;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char buffer[65536];
        while (std::size_t n = std::fread(buffer, 1, sizeof buffer, f))
            out.append(buffer, n);
        std::fclose(f);
    }
    return out;
}

inline void write_file(const std::string& path, std::string_view bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

inline std::vector<std::uint8_t> bytes(std::initializer_list<int> values) {
    std::vector<std::uint8_t> out;
    for (int v : values)
        out.push_back(static_cast<std::uint8_t>(v));
    return out;
}

} // namespace teskan::queue::testing
