/*
 * Runs coroutines on a fixed set of worker threads that all pop from one shared run queue. Roots
 * are recorded in a set under their own mutex and scheduled, and each removes itself when it ends.
 * Shutdown closes the queue so every pop returns empty, joins the workers, and only then destroys
 * the roots still recorded; a thread-local pointer lets code on a worker find its queue.
 */
#include "runtime/executor.h"

#include "base/os_error.h"
#include "base/panic.h"

namespace teskan::runtime {
namespace detail {
namespace {

thread_local RunQueue* t_current_queue = nullptr;

} // namespace

void RunQueue::schedule(std::coroutine_handle<> handle) {
    std::unique_lock lock(m_mutex);
    if (m_closed) return;
    m_items.push_back(handle);
    const bool someone_sleeps = m_sleeping > 0;
    lock.unlock();
    // The notify is skipped when no popper is counted as sleeping, and it happens after unlocking
    // so the woken worker need not wait for the mutex.
    if (someone_sleeps) m_ready.notify_one();
}

std::coroutine_handle<> RunQueue::pop() {
    std::unique_lock lock(m_mutex);
    ++m_sleeping;
    m_ready.wait(lock, [&] { return m_closed || !m_items.empty(); });
    --m_sleeping;
    // Closing wins over any items left; close clears them anyway, and the empty handle ends the
    // worker loop.
    if (m_closed) return {};
    std::coroutine_handle<> next = m_items.front();
    m_items.pop_front();
    return next;
}

void RunQueue::close() {
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
        // The frames behind these handles belong to roots that shutdown destroys.
        m_items.clear();
    }
    m_ready.notify_all();
}

RunQueue* RunQueue::current() {
    return t_current_queue;
}
void RunQueue::set_current(RunQueue* queue) {
    t_current_queue = queue;
}

} // namespace detail

Executor::Executor(std::size_t worker_count, std::function<void()> on_thread_start)
    : m_queue(std::make_shared<detail::RunQueue>()), m_worker_count(worker_count == 0 ? 1 : worker_count) {
    m_workers.reserve(m_worker_count);
    for (std::size_t i = 0; i < m_worker_count; ++i) {
        // Each worker holds its own shared pointer to the queue and stops when pop returns an
        // empty handle.
        auto started = spawn_thread({"runtime-worker", 0}, [queue = m_queue, on_thread_start] {
            detail::RunQueue::set_current(queue.get());
            if (on_thread_start) on_thread_start();
            while (std::coroutine_handle<> next = queue->pop())
                next.resume();
        });
        if (!started) {
            m_queue->close();
            m_workers.clear(); // joins the ones that did start
            panic("OS can't spawn worker thread: " + os_error_text(started.error()));
        }
        m_workers.push_back(std::move(*started));
    }
}

Executor::~Executor() {
    shutdown();
}

void Executor::adopt_root(std::coroutine_handle<> root) {
    {
        std::lock_guard lock(m_roots_mutex);
        if (!m_shut_down) {
            m_roots.insert(root.address());
            m_queue->schedule(root);
            return;
        }
    }
    root.destroy();
}

void Executor::release_root(std::coroutine_handle<> root) {
    std::lock_guard lock(m_roots_mutex);
    m_roots.erase(root.address());
}

void Executor::shutdown() {
    {
        std::lock_guard lock(m_roots_mutex);
        // A second call, such as the destructor's after an explicit shutdown, returns here.
        if (m_shut_down) return;
        m_shut_down = true;
    }
    m_queue->close();
    m_workers.clear(); // joins

    // No worker runs now, so no root can end or be adopted concurrently.
    std::unordered_set<void*> roots;
    {
        std::lock_guard lock(m_roots_mutex);
        roots.swap(m_roots);
    }
    for (void* root : roots)
        std::coroutine_handle<>::from_address(root).destroy();
}

} // namespace teskan::runtime
