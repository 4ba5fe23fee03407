#pragma once
// Where the queue's commands run: one dedicated thread takes them one after another, in the order the
// dispatcher hands them over, so that file work, fsync, the queue directory's lock and 40 MiB payloads
// never hold up the main thread, and calls take effect in the order they reached the shell.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>

#include "base/thread.h"

namespace teskan::shell {

class QueueWorker {
  public:
    // The worker of the process. Started on first use and kept until the process ends, like the
    // runtime: exit() destroys nothing that its thread may still be using.
    static QueueWorker& shared();

    // Runs `job` on the worker's thread after every job handed over before it. Any thread. A panic in
    // a job ends the process with exit code 101, as one on the main thread does.
    void run(std::function<void()> job);

  private:
    QueueWorker() = default;
    [[noreturn]] void serve();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    std::optional<Thread> m_thread; // never joined
};

} // namespace teskan::shell
