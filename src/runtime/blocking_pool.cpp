#include "runtime/blocking_pool.h"

#include <utility>

#include "base/os_error.h"
#include "base/panic.h"

namespace teskan::runtime {

BlockingPool::BlockingPool(BlockingPoolOptions options) : m_options(std::move(options)) {
    if (m_options.max_threads == 0) m_options.max_threads = 1;
}

BlockingPool::~BlockingPool() {
    shutdown();
}

void BlockingPool::submit(std::unique_ptr<BlockingJob> job) {
    std::unique_lock lock(m_mutex);
    if (m_shut_down) {
        lock.unlock();
        job->cancel();
        return;
    }
    m_queue.push_back(std::move(job));
    if (m_idle > 0) {
        --m_idle;
        ++m_wakeups;
        m_wakeup.notify_one();
        return;
    }
    if (m_thread_count >= m_options.max_threads) return;

    // Started under the lock, so the thread is in m_threads before it can look for itself there.
    const std::uint64_t key = m_next_key++;
    auto started = m_options.start_thread({m_options.thread_name, 0}, [this, key] { thread_main(key); });
    if (started) {
        m_threads.emplace(key, std::move(*started));
        ++m_thread_count;
        return;
    }
    // Every live thread is busy and each looks at the queue before it idles, so one will take it.
    if (m_thread_count > 0) return;

    std::unique_ptr<BlockingJob> orphan = std::move(m_queue.back());
    m_queue.pop_back();
    lock.unlock();
    orphan.reset();
    panic("OS can't spawn worker thread: " + os_error_text(started.error()));
}

void BlockingPool::thread_main(std::uint64_t key) {
    if (m_options.on_thread_start) m_options.on_thread_start();
    std::unique_lock lock(m_mutex);
    for (;;) {
        while (!m_queue.empty()) {
            std::unique_ptr<BlockingJob> job = std::move(m_queue.front());
            m_queue.pop_front();
            lock.unlock();
            // The job's panic has been reported; the thread stays for the next job.
            (void)catch_panic([&] { job->run(); });
            job.reset();
            lock.lock();
        }
        if (m_shut_down) break;

        ++m_idle;
        const auto deadline = std::chrono::steady_clock::now() + m_options.keep_alive;
        m_wakeup.wait_until(lock, deadline, [&] { return m_wakeups > 0 || m_shut_down; });
        if (m_wakeups > 0) {
            --m_wakeups; // the submitter took us off m_idle
            continue;
        }
        --m_idle;
        if (m_shut_down) break;

        // Kept alive long enough: leave, and let whoever leaves next (or shutdown) join this thread.
        std::optional<Thread> previous;
        if (auto self = m_threads.extract(key)) previous = std::exchange(m_retired, std::move(self.mapped()));
        --m_thread_count;
        lock.unlock();
        previous.reset(); // joins a thread that has already let go of the lock
        return;
    }
    --m_thread_count;
}

void BlockingPool::shutdown() {
    std::deque<std::unique_ptr<BlockingJob>> queued;
    std::map<std::uint64_t, Thread> threads;
    std::optional<Thread> retired;
    {
        std::lock_guard lock(m_mutex);
        m_shut_down = true;
        queued.swap(m_queue);
        threads.swap(m_threads);
        retired = std::move(m_retired);
        m_retired.reset();
    }
    m_wakeup.notify_all();
    for (auto& job : queued)
        job->cancel();
    threads.clear();
    retired.reset();
}

std::size_t BlockingPool::thread_count() const {
    std::lock_guard lock(m_mutex);
    return m_thread_count;
}

std::size_t BlockingPool::idle_thread_count() const {
    std::lock_guard lock(m_mutex);
    return m_idle;
}

} // namespace teskan::runtime
