/*
 * Tests run_fprintd_list against scripted fprintd-list tools. They cover which user values it
 * refuses before starting the tool, how it passes the user, and how it turns the tool's output
 * into an enrolled or unavailable record. They also cover what standard input the tool gets, large
 * output on both streams, and two overlapping calls. Each test writes its own script into the
 * fixture's directory, which is first on PATH.
 */
#include "app_lock/fprintd_list.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "fake_tools.h"

namespace teskan::app_lock {
namespace {

using testing::FakeTools;
using testing::ScopedStdin;

class RunFprintdList : public FakeTools {};

// The two outcomes every test compares against; Case below holds references to them.
const AppLockStatusRecord enrolled = AppLockStatusRecord::enrolled();
const AppLockStatusRecord unavailable = AppLockStatusRecord::unavailable();

TEST_F(RunFprintdList, UnusableUserNeverStartsTheTool) {
    write_tool("fprintd-list", "touch '" + file("started").string() + "'\necho '  - #0: right-index-finger'");
    // Unset, empty and ill-formed UTF-8 user names; the absent started marker shows the script
    // never ran for any of them.
    for (const char* user : {static_cast<const char*>(nullptr), "", "\xFF\xFEuser"}) {
        set_user(user);
        EXPECT_EQ(run_fprintd_list(), unavailable) << (user ? user : "unset");
        EXPECT_FALSE(std::filesystem::exists(file("started"))) << (user ? user : "unset");
    }
}

TEST_F(RunFprintdList, MissingToolIsUnavailable) {
    hide_system_tools();
    EXPECT_EQ(run_fprintd_list(), unavailable);
}

TEST_F(RunFprintdList, PassesUserAsTheOnlyArgumentUnchanged) {
    const std::string user = " Jos\xC3\xA9 van Dam\t";
    set_user(user.c_str());
    // $# and $1 are written without a trailing newline, so the files compare equal to the exact
    // count and argument.
    write_tool("fprintd-list", "printf '%s' \"$#\" > '" + file("count").string() + "'\n" +
                                   "printf '%s' \"$1\" > '" + file("argument").string() + "'\n" +
                                   "echo ' - #0: left-thumb'");
    EXPECT_EQ(run_fprintd_list(), enrolled);
    // A count of 1 and the unchanged user show that it reached the tool as one argument, not split
    // at its spaces or tab.
    EXPECT_EQ(read_file("count"), "1");
    EXPECT_EQ(read_file("argument"), user);
}

TEST_F(RunFprintdList, DecidesByStandardOutputAlone) {
    struct Case {
        const char* what;
        std::string out;
        std::string err;
        int exit_code;
        const AppLockStatusRecord& expected;
    };
    // A line counts when "- #" follows only whitespace at its start, tab and U+00A0 included. The
    // exit code, CRLF endings, a missing final newline, ill-formed bytes on other lines and
    // anything on standard error make no difference.
    const Case cases[] = {
        {"typical listing", "Fingerprints for user tester on Fake (press):\n - #0: right-index-finger\n", "",
         0, enrolled},
        {"tab and no-break space before", "header\n\t\xC2\xA0- #1: left-thumb\n", "", 0, enrolled},
        {"crlf lines", "header\r\n  - #0: right-thumb\r\n", "", 0, enrolled},
        {"last line without line end", "header\n  - #0", "", 0, enrolled},
        {"non-zero exit", "  - #0: right-index-finger\n", "", 1, enrolled},
        {"invalid UTF-8 before the match", "\xFF\xC3\x28\xE2\x82\n  - #0\n", "", 0, enrolled},
        {"match on standard error only", "", "  - #0: right-index-finger\n", 0, unavailable},
        {"no enrolled finger", "User tester has no fingers enrolled for Fake.\n", "", 0, unavailable},
        {"hash only after other text", "fingers: - #0\n", "", 0, unavailable},
        {"nothing at all", "", "", 0, unavailable},
        {"failure", "", "ListEnrolledFingers failed: No devices available\n", 1, unavailable},
    };
    for (const auto& c : cases) {
        write_printing_tool("fprintd-list", c.out, c.err, c.exit_code);
        EXPECT_EQ(run_fprintd_list(), c.expected) << c.what;
    }
}

TEST_F(RunFprintdList, StandardInputIsTheNullDevice) {
    const ScopedStdin stdin_is_a_file(file("stdin"));
    // The script lists a finger only when its fd 0 is /dev/null, so a tool that inherited the
    // test's file would come out unavailable.
    write_tool("fprintd-list", "[ \"$(readlink /proc/self/fd/0)\" = /dev/null ] && echo ' - #0'");
    EXPECT_EQ(run_fprintd_list(), enrolled);
}

// Either pipe alone overflows: reading one to its end before the other would stall the tool forever.
TEST_F(RunFprintdList, ReadsBothStreamsTogether) {
    // The finger line comes only after 600 KiB split over both streams, so the call is enrolled
    // only if both streams are read to their end.
    write_tool("fprintd-list", "head -c 204800 /dev/zero | tr '\\0' e >&2\n"
                               "head -c 204800 /dev/zero | tr '\\0' o\n"
                               "echo\n"
                               "head -c 204800 /dev/zero | tr '\\0' e >&2\n"
                               "echo ' - #0: last line'");
    EXPECT_EQ(run_fprintd_list(), enrolled);
}

// Each run waits until both have started, so the calls really overlap; the first run to claim the
// marker directory lists a finger, the other does not. Each call must see its own run's output.
TEST_F(RunFprintdList, TwoCallsAtOnceAreIndependent) {
    write_rendezvous_tool("fprintd-list", "  - #0: right-thumb");
    AppLockStatusRecord first, second;
    std::thread a([&] { first = run_fprintd_list(); });
    std::thread b([&] { second = run_fprintd_list(); });
    a.join();
    b.join();
    // Exactly one result is enrolled, since only one run wins the marker directory and the other
    // prints only "done".
    EXPECT_NE(first, second);
    EXPECT_TRUE(first == enrolled || second == enrolled);
    EXPECT_TRUE(first == unavailable || second == unavailable);
}

} // namespace
} // namespace teskan::app_lock
