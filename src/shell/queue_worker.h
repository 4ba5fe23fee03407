#pragma once
// Where the queue's commands run: one after another, in the order the dispatcher hands them over, on
// a thread of the runtime's blocking pool, so that file work and 40 MiB payloads never hold up the
// main thread while calls keep the order they reached the shell in.

#include <deque>
#include <functional>
#include <mutex>

namespace teskan::shell {

class QueueWorker {
  public:
    // The worker of the process.
    static QueueWorker& shared();

    // Runs `job` after every job handed over before it. Any thread. A panic in a job ends the process
    // with exit code 101, as one on the main thread does.
    void run(std::function<void()> job);
    // As run(), but on the calling thread at once when no job is waiting or running: a small job
    // keeps its order without the hop to another thread and back. Only from the thread that hands
    // jobs over, so that none can be handed over while it runs.
    void run_here_when_idle(std::function<void()> job);

  private:
    void drain();

    std::mutex m_mutex;
    std::deque<std::function<void()>> m_jobs;
    bool m_draining = false;
};

} // namespace teskan::shell
