/*
 * Starts a helper with posix_spawnp, wiring each standard stream to /dev/null, to the parent's
 * stream, or to a new close-on-exec pipe, and resetting the signal mask and SIGPIPE. ChildProcess
 * owns the pid, a process descriptor when the kernel gives one, and the read ends of the pipes.
 * m_collected records that the child has been reaped, so no later wait or signal targets a pid
 * that may have been reused. Callers drain the pipes with read_pipes_to_end or read_pipe_contents,
 * then wait. The destructor kills and reaps any child not yet collected.
 */
#include "app_lock/child_process.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

// The child is given the current process environment through this variable.
extern char** environ;

namespace teskan::app_lock {

namespace {

// Close-on-exec from the start: a child that another thread starts at the same moment must not
// inherit our write end, or our read would never see the end of the pipe.
int make_pipe(UniqueFd& read_end, UniqueFd& write_end) {
    int fds[2];
    // The errno value is returned as the error code; 0 means success.
    if (::pipe2(fds, O_CLOEXEC) != 0) return errno;
    read_end = UniqueFd(fds[0]);
    write_end = UniqueFd(fds[1]);
    return 0;
}

struct FileActions {
    posix_spawn_file_actions_t value;
    FileActions() { posix_spawn_file_actions_init(&value); }
    ~FileActions() { posix_spawn_file_actions_destroy(&value); }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;
};

struct SpawnAttributes {
    posix_spawnattr_t value;
    SpawnAttributes() { posix_spawnattr_init(&value); }
    ~SpawnAttributes() { posix_spawnattr_destroy(&value); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
};

// dup2 places the write end on the target descriptor without close-on-exec, so the child keeps
// only that copy across exec.
int add_output(FileActions& actions, ChildOutput mode, const UniqueFd& pipe_write_end, int target) {
    if (mode == ChildOutput::Pipe)
        return posix_spawn_file_actions_adddup2(&actions.value, pipe_write_end.get(), target);
    // In Null mode the target is opened on /dev/null write-only, so the child's output is
    // discarded.
    return posix_spawn_file_actions_addopen(&actions.value, target, "/dev/null", O_WRONLY, 0);
}

// The calling thread may block signals or the process may ignore SIGPIPE; a child would inherit
// both across exec and behave unlike the same tool started from a terminal.
int reset_signals(SpawnAttributes& attributes) {
    sigset_t none;
    sigemptyset(&none);
    sigset_t to_default;
    sigemptyset(&to_default);
    sigaddset(&to_default, SIGPIPE);
    if (int rc = posix_spawnattr_setsigmask(&attributes.value, &none)) return rc;
    if (int rc = posix_spawnattr_setsigdefault(&attributes.value, &to_default)) return rc;
    return posix_spawnattr_setflags(&attributes.value, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
}

// -1 where the kernel has no process file descriptors; the pid serves then.
int open_pidfd(pid_t pid) {
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

} // namespace

Result<ChildProcess, int> ChildProcess::spawn(const ChildCommand& command) {
    UniqueFd out_read, out_write, err_read, err_write;
    // Pipes are made only for piped streams; the unused UniqueFds stay empty.
    if (command.stdout_mode == ChildOutput::Pipe)
        if (int rc = make_pipe(out_read, out_write)) return Err(rc);
    if (command.stderr_mode == ChildOutput::Pipe)
        if (int rc = make_pipe(err_read, err_write)) return Err(rc);

    FileActions actions;
    // Inherit adds no action, so the child shares the parent's standard input.
    if (command.stdin_mode == ChildStdin::Null)
        if (int rc = posix_spawn_file_actions_addopen(&actions.value, STDIN_FILENO, "/dev/null", O_RDONLY, 0))
            return Err(rc);
    if (int rc = add_output(actions, command.stdout_mode, out_write, STDOUT_FILENO)) return Err(rc);
    if (int rc = add_output(actions, command.stderr_mode, err_write, STDERR_FILENO)) return Err(rc);

    SpawnAttributes attributes;
    if (int rc = reset_signals(attributes)) return Err(rc);

    std::vector<char*> argv;
    // For program "fprintd-list" and arguments {"user"}, argv becomes {"fprintd-list", "user",
    // nullptr}. The const_cast only fits the spawn signature; the strings stay owned by command.
    argv.push_back(const_cast<char*>(command.program.c_str()));
    for (const std::string& argument : command.arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    pid_t pid = -1;
    // posix_spawnp returns the error number directly instead of setting errno, so rc itself is the
    // error.
    if (int rc = posix_spawnp(&pid, command.program.c_str(), &actions.value, &attributes.value, argv.data(),
                              environ))
        return Err(rc);
    // Our copies of the write ends close here, so the pipes end when the child's do.
    return ChildProcess(pid, UniqueFd(open_pidfd(pid)), std::move(out_read), std::move(err_read));
}

ChildProcess::ChildProcess(pid_t pid, UniqueFd pidfd, UniqueFd out, UniqueFd err)
    : m_pid(pid), m_pidfd(std::move(pidfd)), m_stdout(std::move(out)), m_stderr(std::move(err)) {}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : m_pid(other.m_pid), m_pidfd(std::move(other.m_pidfd)), m_stdout(std::move(other.m_stdout)),
      m_stderr(std::move(other.m_stderr)), m_collected(other.m_collected) {
    // A moved-from object holds pid -1, so its destructor's kill_and_wait returns at once.
    other.m_pid = -1;
}

ChildProcess::~ChildProcess() {
    kill_and_wait();
}

Result<bool, int> ChildProcess::try_wait() {
    // Once the child is collected, repeated calls answer true without touching the pid again.
    if (m_collected) return true;
    for (;;) {
        int status = 0;
        pid_t got = ::waitpid(m_pid, &status, WNOHANG);
        if (got == m_pid) {
            m_collected = true;
            return true;
        }
        // With WNOHANG, 0 means the child is still running.
        if (got == 0) return false;
        if (errno == EINTR) continue;
        // No such child of ours any more (someone else reaped it): a signal by pid could only hit a stranger.
        if (errno == ECHILD) m_collected = true;
        return Err(errno);
    }
}

Result<void, int> ChildProcess::wait() {
    if (m_collected) return {};
    for (;;) {
        int status = 0;
        if (::waitpid(m_pid, &status, 0) == m_pid) {
            m_collected = true;
            return {};
        }
        if (errno == EINTR) continue;
        // As in try_wait, ECHILD marks the child collected, so no signal is later sent by this
        // pid.
        if (errno == ECHILD) m_collected = true;
        return Err(errno);
    }
}

void ChildProcess::kill_and_wait() noexcept {
    // Nothing is done for a moved-from object or for a child already reaped.
    if (m_pid < 0 || m_collected) return;
    if (m_pidfd)
        ::syscall(SYS_pidfd_send_signal, m_pidfd.get(), SIGKILL, nullptr, 0);
    else
        ::kill(m_pid, SIGKILL);
    (void)wait();
}

Result<void, int> read_pipes_to_end(std::span<const PipeDrain> pipes) {
    std::vector<pollfd> polled;
    std::size_t open = 0;
    for (const PipeDrain& drain : pipes) {
        // Every drain gets a slot, even a closed one, so polled[i] stays paired with pipes[i];
        // only open pipes count toward open.
        polled.push_back({drain.pipe->get(), POLLIN, 0});
        if (*drain.pipe) ++open;
    }
    // One 64 KiB buffer on the heap serves all the pipes in turn.
    auto buffer = std::make_unique<char[]>(1 << 16);
    while (open > 0) {
        // A timeout of -1 waits with no limit until some pipe has data or reaches its end.
        if (::poll(polled.data(), polled.size(), -1) < 0) {
            if (errno == EINTR) continue;
            return Err(errno);
        }
        for (std::size_t i = 0; i < polled.size(); ++i) {
            if (polled[i].fd < 0 || polled[i].revents == 0) continue;
            ssize_t got = ::read(polled[i].fd, buffer.get(), 1 << 16);
            if (got > 0) {
                // With a null sink the bytes are still read, so the child never blocks on a full
                // pipe.
                if (pipes[i].sink) pipes[i].sink->append(buffer.get(), static_cast<std::size_t>(got));
            } else if (got == 0) {
                pipes[i].pipe->reset();
                polled[i].fd = -1; // poll skips negative descriptors
                --open;
            } else if (errno != EINTR && errno != EAGAIN) {
                return Err(errno);
            }
        }
    }
    return {};
}

Result<void, int> read_pipe_contents(UniqueFd& pipe, const PipeSink& sink) {
    if (!pipe) return {};
    int held = 0;
    // FIONREAD reports how many bytes the pipe buffers at this moment; only that many are read.
    if (::ioctl(pipe.get(), FIONREAD, &held) < 0) return Err(errno);
    // Those bytes are in the pipe already, so reading them never waits.
    char buffer[1 << 14];
    std::size_t left = static_cast<std::size_t>(held);
    while (left > 0) {
        // At most 16 KiB are read per round; for example, 40000 held bytes are read as 16384,
        // 16384 and 7232.
        const ssize_t got = ::read(pipe.get(), buffer, std::min(left, sizeof buffer));
        if (got > 0) {
            sink(std::string_view(buffer, static_cast<std::size_t>(got)));
            left -= static_cast<std::size_t>(got);
        } else if (got == 0) {
            break;
        } else if (errno != EINTR) {
            return Err(errno);
        }
    }
    // The pipe is closed even if a writer is still attached, so later output is never waited for.
    pipe.reset();
    return {};
}

} // namespace teskan::app_lock
