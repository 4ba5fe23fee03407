#include "shell/queue_worker.h"

#include "framework/main_thread.h"
#include "runtime/runtime.h"

#include <utility>

namespace teskan::shell {

QueueWorker& QueueWorker::shared() {
    static QueueWorker worker;
    return worker;
}

void QueueWorker::run(std::function<void()> job) {
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back(std::move(job));
        if (m_draining) return;
        m_draining = true;
    }
    // One pool job drains the whole queue, so two jobs never run at once.
    runtime::Runtime::shared().spawn_blocking([this] { drain(); });
}

void QueueWorker::run_here_when_idle(std::function<void()> job) {
    {
        std::lock_guard lock(m_mutex);
        if (m_draining) {
            m_jobs.push_back(std::move(job));
            return;
        }
    }
    framework::guard_callback(job);
}

void QueueWorker::drain() {
    for (;;) {
        std::function<void()> job;
        {
            std::lock_guard lock(m_mutex);
            if (m_jobs.empty()) {
                m_draining = false;
                return;
            }
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        framework::guard_callback(job);
    }
}

} // namespace teskan::shell
