#pragma once
// The pool for blocking work: threads started on demand, each running one job at a time.
//
// A job goes to an idle thread, else to a new thread, else (all max_threads busy) waits in the queue
// for the first thread to come free. A thread that stays idle for the keep-alive ends.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/result.h"
#include "base/thread.h"

namespace teskan::runtime {

class BlockingJob {
  public:
    virtual ~BlockingJob() = default;
    // On a pool thread. A panic that leaves run() is reported and dropped; jobs catch their own.
    virtual void run() = 0;
    // The pool will never run this job (it shut down first).
    virtual void cancel() = 0;
};

using ThreadStarter = std::function<Result<Thread, int>(ThreadOptions, std::function<void()>)>;

struct BlockingPoolOptions {
    std::size_t max_threads = 512; // at least 1
    std::chrono::steady_clock::duration keep_alive = std::chrono::seconds(10);
    std::string thread_name = "blocking-worker";
    // How a pool thread is started; tests put a failing one here.
    ThreadStarter start_thread = spawn_thread;
    // Runs first on every pool thread.
    std::function<void()> on_thread_start;
};

class BlockingPool {
  public:
    explicit BlockingPool(BlockingPoolOptions options = {});
    ~BlockingPool(); // shutdown()
    BlockingPool(const BlockingPool&) = delete;
    BlockingPool& operator=(const BlockingPool&) = delete;

    // Hands the job to a pool thread. When a new thread is needed and cannot be started while the pool
    // has no thread at all, panics in the caller with "OS can't spawn worker thread: " and the cause;
    // the job is then dropped without running. With other threads alive the job just waits for one.
    // After shutdown the job is cancelled at once.
    void submit(std::unique_ptr<BlockingJob> job);

    // Cancels the queued jobs, waits for the running ones, and joins every thread.
    // Must not be called from a pool thread.
    void shutdown();

    // Threads alive now, busy or idle; and of those, the idle ones that no job has been handed to.
    std::size_t thread_count() const;
    std::size_t idle_thread_count() const;

  private:
    void thread_main(std::uint64_t key);

    BlockingPoolOptions m_options;

    mutable std::mutex m_mutex;
    std::condition_variable m_wakeup;
    std::deque<std::unique_ptr<BlockingJob>> m_queue;
    std::size_t m_thread_count = 0;
    std::size_t m_idle = 0;    // waiting for work and not yet handed a wakeup
    std::size_t m_wakeups = 0; // handed to idle threads, not yet taken
    bool m_shut_down = false;

    std::uint64_t m_next_key = 0;
    std::map<std::uint64_t, Thread> m_threads;
    // A thread that ended by keep-alive cannot join itself: the next one to end, or shutdown, joins it.
    std::optional<Thread> m_retired;
};

} // namespace teskan::runtime
