#pragma once
// The executor: a fixed set of worker threads that resume coroutines from one shared run queue.
//
// What it runs are root coroutines (one per spawned task, owned by the executor until they end) and
// the resumptions of coroutines that waited for something. Nothing here blocks a worker except an
// empty queue.

#include <condition_variable>
#include <coroutine>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_set>
#include <vector>

#include "base/thread.h"

namespace teskan::runtime {

namespace detail {

// The queue outlives the executor when a waiter still holds it; scheduling on a closed queue does
// nothing, because shutdown destroys every frame that could still be waiting.
class RunQueue : public std::enable_shared_from_this<RunQueue> {
  public:
    void schedule(std::coroutine_handle<> handle);
    // Blocks until there is work; an empty handle once the queue is closed.
    std::coroutine_handle<> pop();
    void close();

    // The queue of the executor whose worker is the current thread, or null.
    static RunQueue* current();
    static void set_current(RunQueue* queue);

  private:
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<std::coroutine_handle<>> m_items;
    std::size_t m_sleeping = 0;
    bool m_closed = false;
};

} // namespace detail

class Executor {
  public:
    // Starts the workers; a worker that cannot be started panics with "OS can't spawn worker thread: "
    // and the cause. on_thread_start runs first on every worker.
    Executor(std::size_t worker_count, std::function<void()> on_thread_start);
    ~Executor();
    Executor(const Executor&) = delete;
    Executor& operator=(const Executor&) = delete;

    // Takes ownership of a root coroutine, suspended at its start, and queues it. After shutdown the
    // root is destroyed at once instead.
    void adopt_root(std::coroutine_handle<> root);
    // A root that reached its end gives itself back before it destroys its frame.
    void release_root(std::coroutine_handle<> root);

    void schedule(std::coroutine_handle<> handle) { m_queue->schedule(handle); }

    // Stops the workers after their current step, then destroys every root that has not ended, which
    // destroys the coroutines it awaits. Must not be called from a worker.
    void shutdown();

    std::size_t worker_count() const { return m_worker_count; }

  private:
    std::shared_ptr<detail::RunQueue> m_queue;
    std::vector<Thread> m_workers;
    std::size_t m_worker_count;

    std::mutex m_roots_mutex;
    std::unordered_set<void*> m_roots;
    bool m_shut_down = false;
};

} // namespace teskan::runtime
