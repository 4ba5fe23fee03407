#include "app_lock/fprintd_verify.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>

#include "app_lock/app_lock_status_reply.h"
#include "base/unique_fd.h"
#include "fake_tools.h"
#include "resident_memory.h"
#include "support/patience.h"

namespace teskan::app_lock {
namespace {

using namespace std::chrono_literals;
using test_support::patience;
using testing::eventually;
using testing::FakeTools;
using testing::PeakGrowth;
using testing::process_is_gone;
using testing::ScopedStdin;

class RunFprintdVerify : public FakeTools {};

// What a flooding tool writes before it ends, and how far that may raise the shell's memory: a
// generous bound for stray allocations, far below what keeping the flood would take.
constexpr std::size_t flood_bytes = std::size_t{32} << 20;
constexpr std::size_t memory_growth_bound = std::size_t{8} << 20;
const std::string flood_size = std::to_string(flood_bytes);

// A verification whose time limit is not what the test is about: it gets as long as the test has.
VerifyOutcome verify() {
    return run_fprintd_verify(test_support::patience());
}

TEST_F(RunFprintdVerify, MissingToolGivesTheUnavailableText) {
    hide_system_tools();
    const VerifyOutcome outcome = verify();
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error(), unavailable_text);
}

TEST_F(RunFprintdVerify, DecidesByStandardOutputAlone) {
    struct Case {
        const char* what;
        std::string out;
        std::string err;
        int exit_code;
        bool expected;
    };
    const Case cases[] = {
        {"match", "Verify started!\nVerify result: verify-match (done)\n", "", 0, true},
        {"match in the middle of a line", "result verify-match here", "", 0, true},
        {"match with non-zero exit", "Verify result: verify-match (done)\n", "", 1, true},
        {"crlf lines, match on a last line without line end", "one\r\ntwo\r\nverify-match", "", 0, true},
        {"invalid UTF-8 before the match", "\xFF\xFE\xC3\x28\nverify-match\n", "", 0, true},
        {"no match", "Verify result: verify-no-match (done)\n", "", 0, false},
        {"match on standard error only", "Verify started!\n", "verify-match\n", 0, false},
        {"nothing at all", "", "", 0, false},
        {"no device", "", "Impossible to verify: No devices available\n", 1, false},
    };
    for (const auto& c : cases) {
        write_printing_tool("fprintd-verify", c.out, c.err, c.exit_code);
        const VerifyOutcome outcome = verify();
        ASSERT_TRUE(outcome) << c.what;
        EXPECT_EQ(*outcome, c.expected) << c.what;
    }
}

TEST_F(RunFprintdVerify, StandardInputIsInherited) {
    const ScopedStdin stdin_is_a_file(file("stdin"));
    write_tool("fprintd-verify",
               "[ \"$(readlink /proc/self/fd/0)\" = '" + file("stdin").string() + "' ] && echo verify-match");
    const VerifyOutcome outcome = verify();
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(*outcome);
}

// The tool has already printed a match: a verification that runs out of time still fails.
TEST_F(RunFprintdVerify, ToolStillRunningAtTheLimitIsKilledAndFails) {
    write_tool("fprintd-verify",
               "echo $$ > '" + file("pid").string() + "'\necho verify-match\nexec sleep 1000");
    const VerifyOutcome outcome = run_fprintd_verify(300ms);
    ASSERT_TRUE(outcome);
    EXPECT_FALSE(*outcome);
    const int pid = std::stoi(read_file("pid"));
    EXPECT_TRUE(process_is_gone(pid)) << "pid " << pid;
}

// A process the tool leaves behind keeps the pipe open; the answer must not wait for it.
TEST_F(RunFprintdVerify, ProcessLeftBehindDoesNotHoldTheAnswer) {
    write_tool("fprintd-verify", "sleep 1000 &\necho $! > '" + file("pid").string() + "'\necho verify-match");
    const VerifyOutcome outcome = verify();
    const int left_behind = std::stoi(read_file("pid"));
    ::kill(left_behind, SIGKILL);
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(*outcome);
}

// The tool writes more than a pipe holds before its verdict, or leaves a process behind that holds the
// pipe open or keeps writing to it: the verdict is still the tool's own, and none of them holds the
// answer back. Reading only once the tool has ended would stall the first two until the limit.
TEST_F(RunFprintdVerify, OutputThatOutgrowsOrOutlivesThePipe) {
    const std::string more_than_a_pipe = "head -c 300000 /dev/zero | tr '\\0' x\necho\n";
    const std::string left_behind = "echo $! > '" + file("left-behind").string() + "'\n";
    struct Case {
        const char* what;
        std::string body;
    };
    const Case cases[] = {
        {"writes more than the pipe holds", more_than_a_pipe + "echo 'Verify result: verify-match (done)'"},
        {"leaves a process holding the pipe",
         "sleep 1000 &\n" + left_behind + more_than_a_pipe + "echo verify-match"},
        {"leaves a process that keeps writing",
         "(while :; do echo chatter; done) &\n" + left_behind + "echo verify-match\n" + more_than_a_pipe},
    };
    for (const auto& c : cases) {
        std::filesystem::remove(file("left-behind"));
        write_tool("fprintd-verify", c.body);
        const VerifyOutcome outcome = verify();
        if (std::filesystem::exists(file("left-behind")))
            ::kill(std::stoi(read_file("left-behind")), SIGKILL);
        ASSERT_TRUE(outcome) << c.what;
        EXPECT_TRUE(*outcome) << c.what;
    }
}

// Memory stays flat however much the tool writes, whether its verdict comes after the flood or never.
TEST_F(RunFprintdVerify, FloodThenVerdictKeepsMemoryFlat) {
    struct Case {
        const char* what;
        std::string body;
        bool expected;
    };
    const Case cases[] = {
        {"one long line, the match at its end",
         "head -c " + flood_size + " /dev/zero | tr '\\0' x\necho ' verify-match'", true},
        {"many lines, then the match", "yes 'no match here' | head -c " + flood_size + "\necho verify-match",
         true},
        {"many lines, never the match", "yes 'verify-no-match' | head -c " + flood_size, false},
    };
    for (const auto& c : cases) {
        write_tool("fprintd-verify", c.body);
        const PeakGrowth growth;
        const VerifyOutcome outcome = run_fprintd_verify(patience());
        EXPECT_LT(growth.bytes(), memory_growth_bound) << c.what;
        ASSERT_TRUE(outcome) << c.what;
        EXPECT_EQ(*outcome, c.expected) << c.what;
    }
}

// A tool that floods its output and never ends is killed at the limit, with memory flat all along.
TEST_F(RunFprintdVerify, EndlessFloodIsKilledAtTheLimit) {
    write_tool("fprintd-verify", "echo $$ > '" + file("pid").string() + "'\nexec yes 'no match here'");
    const PeakGrowth growth;
    const VerifyOutcome outcome = run_fprintd_verify(1s);
    EXPECT_LT(growth.bytes(), memory_growth_bound);
    ASSERT_TRUE(outcome);
    EXPECT_FALSE(*outcome);
    const int pid = std::stoi(read_file("pid"));
    EXPECT_TRUE(process_is_gone(pid)) << "pid " << pid;
}

// The tool writes the first half of the match and goes on only once the reader has emptied the pipe,
// so the two halves come in different reads.
TEST_F(RunFprintdVerify, MatchSplitBetweenReads) {
    const std::string dir = file("").string();
    write_tool("fprintd-verify", "echo $$ > '" + dir + "pid'\n" + "printf 'Verify result: verify-'\n" +
                                     "touch '" + dir + "half'\n" + "while [ ! -e '" + dir +
                                     "go' ]; do sleep 0.01; done\n" + "echo 'match (done)'");
    std::optional<VerifyOutcome> outcome;
    std::thread run([&] { outcome.emplace(run_fprintd_verify(patience())); });

    // Another read end of the tool's standard output shows how much of it is still unread.
    auto first_half_taken = [&] {
        if (!eventually([&] { return std::filesystem::exists(file("half")); })) return false;
        const std::string pid = read_file("pid");
        const std::string tool_stdout = "/proc/" + pid.substr(0, pid.find('\n')) + "/fd/1";
        const UniqueFd pipe(::open(tool_stdout.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
        return pipe && eventually([&] {
                   int unread = -1;
                   return ::ioctl(pipe.get(), FIONREAD, &unread) == 0 && unread == 0;
               });
    };
    EXPECT_TRUE(first_half_taken());
    std::ofstream(file("go")).close();
    run.join();

    ASSERT_TRUE(outcome && *outcome);
    EXPECT_TRUE(**outcome);
}

// Both runs wait for each other, so they overlap; only the first to claim the marker matches.
TEST_F(RunFprintdVerify, TwoCallsAtOnceAreIndependent) {
    write_rendezvous_tool("fprintd-verify", "verify-match");
    std::optional<VerifyOutcome> first, second;
    std::thread a([&] { first.emplace(verify()); });
    std::thread b([&] { second.emplace(verify()); });
    a.join();
    b.join();
    ASSERT_TRUE(*first);
    ASSERT_TRUE(*second);
    EXPECT_NE(**first, **second);
}

} // namespace
} // namespace teskan::app_lock
