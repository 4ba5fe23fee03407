#pragma once
// Starting a helper program with chosen standard streams, and ending it for sure.

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

#include "base/result.h"
#include "base/unique_fd.h"

namespace teskan::app_lock {

enum class ChildStdin { Null, Inherit };
enum class ChildOutput { Pipe, Null };

struct ChildCommand {
    std::string program; // looked up on the search path of the environment
    std::vector<std::string> arguments;
    ChildStdin stdin_mode = ChildStdin::Null;
    ChildOutput stdout_mode = ChildOutput::Null;
    ChildOutput stderr_mode = ChildOutput::Null;
};

// A started child. The destructor kills and reaps a child that was not collected yet, so no path out
// of a caller (a panic included) leaves the process running or a zombie behind.
class ChildProcess {
  public:
    // The error is the errno of the failed start (ENOENT when the program is not on the search path).
    static Result<ChildProcess, int> spawn(const ChildCommand& command);

    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&&) = delete;
    ~ChildProcess();

    pid_t pid() const { return m_pid; }
    UniqueFd& stdout_pipe() { return m_stdout; }
    UniqueFd& stderr_pipe() { return m_stderr; }

    // Without blocking: true once the child has ended (its status is then collected). The error is
    // the errno of a failed ask.
    Result<bool, int> try_wait();
    // Blocks until the child ends; the error is the errno of a failed wait.
    Result<void, int> wait();
    // SIGKILL, through the process file descriptor when there is one so a reused pid can never be hit;
    // then waits. Failures of either are ignored: there is nothing left to try.
    void kill_and_wait() noexcept;

  private:
    ChildProcess(pid_t pid, UniqueFd pidfd, UniqueFd out, UniqueFd err);

    pid_t m_pid = -1;
    UniqueFd m_pidfd;
    UniqueFd m_stdout;
    UniqueFd m_stderr;
    bool m_collected = false;
};

// One pipe to drain; bytes go to sink, or are dropped when sink is null.
struct PipeDrain {
    UniqueFd* pipe;
    std::string* sink;
};

// Reads all pipes together until each reaches its end, waiting on whichever has data, so a child that
// fills one pipe never stalls while another is read. Each pipe is closed at its end. The error is errno.
Result<void, int> read_pipes_to_end(std::span<const PipeDrain> pipes);

// Takes bytes read from a pipe, a piece at a time; a piece lives only for the call.
using PipeSink = std::function<void(std::string_view)>;

// Reads what the pipe holds now, and no more, without waiting; then closes it. Once the writer has
// ended this is all it wrote, even when a process it left behind keeps the pipe open or goes on
// writing. A pipe that is closed already gives nothing. The error is errno.
Result<void, int> read_pipe_contents(UniqueFd& pipe, const PipeSink& sink);

} // namespace teskan::app_lock
