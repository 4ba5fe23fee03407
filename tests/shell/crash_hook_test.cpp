/*
 * Tests the crash hook, which reports a panic on standard error and, once a path is set, also into
 * a crash file, and then calls whatever hook was installed before it. The crash-file path can be
 * set only once per process, so each case that installs the hook reruns itself in a fresh process.
 * That child process has its standard error sent to a file in the test's directory, and the parent
 * then reads that file and checks the text. SetUp makes the directory in the parent and passes it
 * to the child through an environment variable. crash_report_text is tested directly as a
 * formatter, without any process.
 */
#include "shell/crash_hook.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <unistd.h>

#include "support/fresh_process.h"

namespace teskan::shell {
namespace {

namespace fs = std::filesystem;

// Reads the whole file in binary mode, so reports are compared byte for byte.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Carries the parent's test directory to the child process.
constexpr const char* dir_variable = "TESKAN_TEST_DIR";

// The crash-file cell is set once per process, so each case's body runs in a fresh process of its
// own, in the test's directory. Returns that process's standard error.
std::string in_fresh_process(const fs::path& dir, const std::function<void()>& body) {
    fs::path err = dir / "stderr.txt";
    if (test_support::fresh_process_part() == "crash") {
        // In the child, standard error is redirected into the file, so the parent can read
        // everything the hooks wrote.
        int fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, STDERR_FILENO);
        body();
        // _exit ends the child right after the body, skipping gtest's own reporting and TearDown.
        // The parent then expects exit code 0.
        _exit(0);
    }
    // Reruns only the "crash" part of this same test in a new process, with the directory in its
    // environment.
    int status = test_support::run_part_in_fresh_process("crash", {{dir_variable, dir.string()}});
    EXPECT_EQ(test_support::exit_code(status), 0) << status;
    return read_file(err);
}

class CrashHookTest : public testing::Test {
  protected:
    void SetUp() override {
        // The fresh process works in the directory of the test that started it.
        if (const char* dir = std::getenv(dir_variable); dir && !test_support::fresh_process_part().empty()) {
            m_dir = dir;
            return;
        }
        // The pid and the test name keep concurrent runs and different tests in separate
        // directories.
        m_dir = fs::temp_directory_path() / ("crash-hook-" + std::to_string(getpid()) + "-" +
                                             testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
    }
    // The child never reaches TearDown because it leaves through _exit, so only the parent removes
    // the directory, after reading it.
    void TearDown() override { fs::remove_all(m_dir); }

    // Installs a previous hook that leaves a mark, then the crash hook around it.
    static void install_with_marker() {
        // Writes straight to descriptor 2, so its mark lands in order with the crash hook's
        // output. "-" marks a payload with no text.
        set_panic_hook([](const PanicInfo& info) {
            std::string mark = "previous hook: " + info.payload.message.value_or("-") + "\n";
            write(STDERR_FILENO, mark.data(), mark.size());
        });
        // Installed second, so the crash hook wraps the marker hook and calls it after its own
        // report.
        install_crash_hook();
    }

    fs::path m_dir;
};

TEST_F(CrashHookTest, ReportsOnStandardErrorThenCallsPreviousHook) {
    std::string err = in_fresh_process(m_dir, [] {
        install_with_marker();
        // catch_panic keeps the panic from ending the child before it exits with 0.
        catch_panic([] { panic("queue directory vanished"); });
    });
    // The whole output, byte for byte: prefix, heading with location, blank line, message, blank line.
    EXPECT_TRUE(std::regex_match(err, std::regex("TESKAN: The TESKAN shell's native library panicked at "
                                                 "[^\\n]*crash_hook_test\\.cpp:[0-9]+:[0-9]+\\n\\n"
                                                 "queue directory vanished\\n\\n"
                                                 "previous hook: queue directory vanished\\n")))
        << err;
}

TEST_F(CrashHookTest, ReportTextForEachPayloadKind) {
    SourceLocation where{"src/shell/run_shell.cpp", 42, 9};
    PanicPayload text{std::string("formatted 7"), {}};
    PanicPayload other{std::nullopt, 7};
    // With a location, the heading ends with file:line:column. With nullptr it stops at
    // "panicked", and a payload without text is written as "(no message)". Neither form has the
    // prefix that standard error adds.
    EXPECT_EQ(crash_report_text({text, &where}),
              "The TESKAN shell's native library panicked at src/shell/run_shell.cpp:42:9\n\nformatted 7\n");
    EXPECT_EQ(crash_report_text({other, nullptr}),
              "The TESKAN shell's native library panicked\n\n(no message)\n");
}

TEST_F(CrashHookTest, WritesTheFileCreatingMissingDirectoriesAndKeepsTheLastReport) {
    fs::path file = m_dir / "data" / "org.holloweskarn.teskan" / "crash" / "last-crash.txt";
    std::string err = in_fresh_process(m_dir, [&] {
        install_with_marker();
        set_crash_file_path(file.string());
        // A second path is ignored because the first one stays in force, so ignored.txt must never
        // appear.
        set_crash_file_path((m_dir / "ignored.txt").string());
        catch_panic([] { panic("first"); });
        // A double payload has no text. The file keeps only this last report, replacing the first
        // one.
        catch_panic([] { panic_with_payload(3.5); });
    });
    std::string report = read_file(file);
    // The heading holds a source location that varies, so only the text from the first newline
    // onward is compared.
    EXPECT_EQ(report.substr(report.find('\n')), "\n\n(no message)\n");
    EXPECT_FALSE(fs::exists(m_dir / "ignored.txt"));
    // Standard error holds both reports with the prefix and a blank line after each.
    EXPECT_NE(err.find("\n\nfirst\n\nprevious hook: first\n"), std::string::npos) << err;
    // The second report on standard error is the file's text with the prefix, then a blank line,
    // then the marker showing "-".
    EXPECT_NE(err.find("TESKAN: " + report + "\nprevious hook: -\n"), std::string::npos) << err;
}

TEST_F(CrashHookTest, AFileInTheWayCostsOnlyTheFile) {
    // A plain file named crash stands where the crash file's directory would have to be created.
    std::ofstream(m_dir / "crash") << "not a directory";
    std::string err = in_fresh_process(m_dir, [&] {
        install_with_marker();
        set_crash_file_path((m_dir / "crash" / "last-crash.txt").string());
        catch_panic([] { panic("disk trouble"); });
    });
    // The file in the way is left untouched, and the report and the previous hook still run.
    EXPECT_EQ(read_file(m_dir / "crash"), "not a directory");
    EXPECT_NE(err.find("TESKAN: The TESKAN shell's native library panicked"), std::string::npos);
    EXPECT_NE(err.find("previous hook: disk trouble\n"), std::string::npos);
}

} // namespace
} // namespace teskan::shell
