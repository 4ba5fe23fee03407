#pragma once
// Runs part of a test in a fresh copy of the test program, for what must not happen in the test's own
// process: a change of user or environment that cannot be undone, a call that ends the process. A
// forked child would be a copy of a process that may already run threads (a runtime's pool, GLib's
// workers) without those threads, and locks or counts they hold would never be released; a fresh
// process starts as the program does.
//
// The copy runs the current test alone, with its fixture, and TESKAN_TEST_PART names the part. The
// test asks which part it is to run before anything else:
//
//   TEST_F(Suite, Case) {
//       if (test_support::fresh_process_part() == "no-home") _exit(run_without_home());
//       const int status = test_support::run_part_in_fresh_process("no-home");
//       EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
//   }

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <utility>
#include <vector>

extern char** environ;

namespace teskan::test_support {

inline constexpr const char* fresh_process_variable = "TESKAN_TEST_PART";

// The part this process was started to run; empty in the test itself.
inline std::string_view fresh_process_part() {
    const char* part = std::getenv(fresh_process_variable);
    return part ? part : "";
}

// Starts this program again for the current test alone, running `part`, with the extra environment
// given; waits for it and returns its status as waitpid reports it. No time limit of its own: a copy
// that hangs holds its test up to ctest's limit, which then ends both.
inline int
run_part_in_fresh_process(std::string_view part,
                          const std::vector<std::pair<std::string, std::string>>& environment = {}) {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    if (!test) throw std::logic_error("run_part_in_fresh_process outside a test");

    std::vector<std::string> arguments = {
        "/proc/self/exe", std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name(),
        "--gtest_brief=1"};
    // The copy reports through its exit status alone: none of the caller's GoogleTest settings (an XML
    // report, repeats, shuffling) reach it, nor the part the caller itself may be running.
    std::vector<std::string> variables;
    for (char** entry = environ; *entry; ++entry) {
        std::string_view variable = *entry;
        if (variable.starts_with("GTEST_") || variable.starts_with(std::string(fresh_process_variable) + "="))
            continue;
        variables.emplace_back(variable);
    }
    variables.push_back(std::string(fresh_process_variable) + "=" + std::string(part));
    for (const auto& [name, value] : environment)
        variables.push_back(name + "=" + value);

    auto pointers = [](std::vector<std::string>& texts) {
        std::vector<char*> out;
        for (std::string& text : texts)
            out.push_back(text.data());
        out.push_back(nullptr);
        return out;
    };
    std::vector<char*> argv = pointers(arguments);
    std::vector<char*> envp = pointers(variables);
    pid_t pid = -1;
    if (int error = ::posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv.data(), envp.data()))
        throw std::runtime_error(std::string("cannot start a fresh copy of the test program: ") +
                                 std::strerror(error));
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) throw std::runtime_error("waitpid failed");
    }
    return status;
}

// The exit code of a copy that exited, or -1 for one that a signal ended.
inline int exit_code(int status) {
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace teskan::test_support
