/*
 * Runs fprintd-list for the environment's USER with standard input on /dev/null and both outputs
 * piped. It drains both pipes together, then waits for the tool to end, and lists_enrolled_finger
 * turns the standard output into the enrolled or unavailable record.
 */
#include "app_lock/fprintd_list.h"

#include <array>
#include <cstdlib>

#include "app_lock/child_process.h"
#include "app_lock/tool_output.h"
#include "base/os_error.h"
#include "base/panic.h"
#include "base/utf8.h"

namespace teskan::app_lock {

AppLockStatusRecord run_fprintd_list() {
    const char* user = std::getenv("USER");
    // The user name is checked before anything is started; it is passed as a single argument with
    // no shell in between.
    if (user == nullptr || *user == '\0' || !is_valid_utf8(user)) return AppLockStatusRecord::unavailable();

    auto child = ChildProcess::spawn({
        .program = "fprintd-list",
        .arguments = {user},
        .stdin_mode = ChildStdin::Null,
        .stdout_mode = ChildOutput::Pipe,
        .stderr_mode = ChildOutput::Pipe,
    });
    // A spawn failure, such as the tool not being on the search path, counts as unavailable.
    if (!child) return AppLockStatusRecord::unavailable();

    // Standard error is read only so the tool never blocks on it; what it says there is not evidence.
    std::string output;
    const std::array<PipeDrain, 2> pipes{
        {{&child->stdout_pipe(), &output}, {&child->stderr_pipe(), nullptr}}};
    if (auto read = read_pipes_to_end(pipes); !read)
        panic("reading the output of fprintd-list failed: " + os_error_text(read.error()));
    // wait only reaps the child; its exit status is not looked at, so the verdict rests on the
    // output alone.
    if (!child->wait()) return AppLockStatusRecord::unavailable();

    return lists_enrolled_finger(output) ? AppLockStatusRecord::enrolled()
                                         : AppLockStatusRecord::unavailable();
}

} // namespace teskan::app_lock
