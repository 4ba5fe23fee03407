/*
 * Backs the FakeTools fixture. SetUp makes a fresh temporary directory, puts it first on PATH and
 * sets USER; TearDown restores both variables and deletes the directory, so the writers here must
 * run between the two. Each writer puts an executable sh script into that directory, which a tool
 * looked up on PATH then finds. ScopedStdin, process_is_gone and eventually help tests that watch
 * child processes.
 */
#include "fake_tools.h"

#include "support/patience.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace teskan::app_lock::testing {
namespace {

std::optional<std::string> get_env(const char* name) {
    const char* value = std::getenv(name);
    // Copies the value, because a later setenv may overwrite the string getenv returned.
    return value ? std::optional<std::string>(value) : std::nullopt;
}

void restore_env(const char* name, const std::optional<std::string>& value) {
    if (value)
        ::setenv(name, value->c_str(), 1);
    else
        ::unsetenv(name);
}

void write_bytes(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // ASSERT_TRUE in a void helper returns only from this helper; the test goes on, marked failed.
    ASSERT_TRUE(out.good()) << path;
}

} // namespace

void FakeTools::SetUp() {
    std::string pattern = (std::filesystem::temp_directory_path() / "app-lock-test-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in pattern in place and creates the directory, or returns null
    // on failure.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    m_dir = pattern;
    // Kept as absent or present, so TearDown can unset a variable that was unset instead of
    // setting it empty.
    m_saved_path = get_env("PATH");
    m_saved_user = get_env("USER");
    ::setenv("PATH", (m_dir.string() + ":/usr/bin:/bin").c_str(), 1);
    ::setenv("USER", "tester", 1);
}

void FakeTools::TearDown() {
    restore_env("PATH", m_saved_path);
    restore_env("USER", m_saved_user);
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of TearDown.
    std::filesystem::remove_all(m_dir, ignored);
}

void FakeTools::write_tool(std::string_view name, std::string_view body) const {
    const auto path = m_dir / name;
    write_bytes(path, "#!/bin/sh\n" + std::string(body) + "\n");
    // owner_all gives the owner read, write and execute, so the script can be run directly.
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

void FakeTools::write_rendezvous_tool(std::string_view name, std::string_view matching_line) const {
    // file("") ends with a separator, so "started." and "first" below land inside the directory.
    const std::string dir = file("").string();
    // Checks twenty times a second, for as long as the test may run.
    const std::string checks = std::to_string(test_support::patience().count() * 20);
    // Each run marks its start with started.<pid>, then polls until two markers exist, exiting 1
    // once the check count runs out. mkdir succeeds for only one run, so only that run prints
    // matching_line.
    write_tool(name, "touch '" + dir +
                         "started.'$$\n"
                         "i=0\n"
                         "while [ \"$(ls '" +
                         dir +
                         "' | grep -c '^started\\.')\" -lt 2 ]; do\n"
                         "  i=$((i+1)); [ $i -gt " +
                         checks +
                         " ] && exit 1; sleep 0.05\n"
                         "done\n"
                         "mkdir '" +
                         dir + "first' 2>/dev/null && echo '" + std::string(matching_line) +
                         "'\n"
                         "echo done");
}

void FakeTools::write_printing_tool(std::string_view name, std::string_view out, std::string_view err,
                                    int code) const {
    const std::string tool(name);
    // The bytes go to files that the script cats, so any bytes, NUL and ill-formed UTF-8 included,
    // come out unchanged without shell quoting.
    write_bytes(m_dir / (tool + ".out"), out);
    write_bytes(m_dir / (tool + ".err"), err);
    const std::string dir = m_dir.string();
    write_tool(name, "cat '" + dir + "/" + tool + ".out'\ncat '" + dir + "/" + tool + ".err' >&2\nexit " +
                         std::to_string(code));
}

void FakeTools::hide_system_tools() const {
    ::setenv("PATH", m_dir.c_str(), 1);
}

std::string FakeTools::read_file(std::string_view name) const {
    std::ifstream in(m_dir / name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void FakeTools::set_user(const char* user) {
    if (user)
        ::setenv("USER", user, 1);
    else
        ::unsetenv("USER");
}

ScopedStdin::ScopedStdin(const std::filesystem::path& file) {
    // The saved copy is close-on-exec, so a child started meanwhile does not inherit it.
    m_saved = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
    // The dup2 below puts the file on fd 0 without close-on-exec, so children inherit it as their
    // standard input.
    int fd = ::open(file.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
    EXPECT_GE(fd, 0);
    ::dup2(fd, STDIN_FILENO);
    ::close(fd);
}

ScopedStdin::~ScopedStdin() {
    ::dup2(m_saved, STDIN_FILENO);
    ::close(m_saved);
}

bool process_is_gone(int pid) {
    // Signal 0 only checks that the pid exists, and a zombie still does, so only ESRCH counts as
    // gone.
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

bool eventually(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + test_support::patience();
    // Checks before the first sleep, so a condition that already holds returns at once; after that
    // it polls every 10 ms.
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

} // namespace teskan::app_lock::testing
