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

  private:
    void drain();

    std::mutex m_mutex;
    std::deque<std::function<void()>> m_jobs;
    bool m_draining = false;
};

} // namespace teskan::shell
