/*
 * Keeps one process-wide worker thread fed by a mutex-guarded job deque. run appends a job and
 * wakes the thread, and serve pops jobs front first and runs each one outside the lock.
 */
#include "shell/queue_worker.h"

#include "base/os_error.h"
#include "base/panic.h"
#include "base/thread.h"
#include "framework/main_thread.h"

#include <utility>

namespace teskan::shell {

QueueWorker& QueueWorker::shared() {
    // Deliberately leaked, with its thread: see the header.
    static QueueWorker* const worker = [] {
        auto* made = new QueueWorker();
        Result<Thread, int> thread = spawn_thread({"teskan-queue", 0}, [made] { made->serve(); });
        // Without its thread the worker could never run a job, so start-up stops here.
        if (!thread) panic("OS can't spawn worker thread: " + os_error_text(thread.error()));
        made->m_thread.emplace(std::move(thread).value());
        return made;
    }();
    return *worker;
}

void QueueWorker::run(std::function<void()> job) {
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back(std::move(job));
    }
    m_wake.notify_one();
}

void QueueWorker::serve() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(m_mutex);
            // The predicate covers spurious wake-ups, and the lock is released before the job runs
            // so that run can enqueue meanwhile.
            m_wake.wait(lock, [this] { return !m_jobs.empty(); });
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        framework::guard_callback(job);
    }
}

} // namespace teskan::shell
