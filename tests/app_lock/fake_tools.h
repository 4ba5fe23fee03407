#pragma once
// A temporary directory of stand-in fingerprint tools, put first on PATH for the duration of a test.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace teskan::app_lock::testing {

class FakeTools : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Writes an executable /bin/sh script with this body.
    void write_tool(std::string_view name, std::string_view body) const;
    // A tool that prints the given bytes on standard output and standard error, then exits with code.
    void write_printing_tool(std::string_view name, std::string_view out, std::string_view err,
                             int code) const;
    // A tool whose two concurrent runs wait for each other, so that they really overlap; only the
    // first run to claim a marker prints `matching_line`, and both then print "done".
    void write_rendezvous_tool(std::string_view name, std::string_view matching_line) const;
    // Nothing but the fake directory on PATH, so even a tool installed on this machine is not found.
    void hide_system_tools() const;

    std::filesystem::path file(std::string_view name) const { return m_dir / name; }
    std::string read_file(std::string_view name) const;

    static void set_user(const char* user); // null unsets

  private:
    std::filesystem::path m_dir;
    std::optional<std::string> m_saved_path;
    std::optional<std::string> m_saved_user;
};

// Replaces this process's standard input with a file for the scope, so a test can tell what a child
// inherited from what it was given.
class ScopedStdin {
  public:
    explicit ScopedStdin(const std::filesystem::path& file);
    ~ScopedStdin();
    ScopedStdin(const ScopedStdin&) = delete;
    ScopedStdin& operator=(const ScopedStdin&) = delete;

  private:
    int m_saved = -1;
};

// True when no process with this pid exists any more (not even as a zombie).
bool process_is_gone(int pid);

// A safety net so that a starved call fails the test instead of hanging it; never a measurement.

// Polls a condition that nothing signals (a tool has started), up to the patience; false when it never held.
bool eventually(const std::function<bool()>& condition);

} // namespace teskan::app_lock::testing
