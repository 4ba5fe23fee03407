#pragma once
// JoinHandle<T>: the outcome of a spawned task or blocking job, Result<T, JoinError>.
//
// Dropping the handle detaches the work: it still runs, and its outcome is discarded. A handle is
// awaited or joined once.

#include <condition_variable>
#include <coroutine>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "base/result.h"
#include "runtime/executor.h"
#include "runtime/join_error.h"
#include "runtime/task_id.h"

namespace teskan::runtime {

namespace detail {

// Shared by the work and its handle. The first outcome wins.
template <class T> class JoinState {
  public:
    using Outcome = Result<T, JoinError>;

    explicit JoinState(TaskId id) : m_id(id) {}

    TaskId id() const { return m_id; }

    void complete(Outcome outcome) {
        std::coroutine_handle<> waiter;
        std::shared_ptr<RunQueue> waiter_queue;
        {
            std::lock_guard lock(m_mutex);
            if (m_outcome) return;
            m_outcome.emplace(std::move(outcome));
            waiter = std::exchange(m_waiter, {});
            waiter_queue = std::move(m_waiter_queue);
        }
        m_done.notify_all();
        if (!waiter) return;
        // Back onto the executor the waiter ran on; a coroutine that awaited from outside any executor
        // goes on here, on the thread that finished the work.
        if (waiter_queue) {
            waiter_queue->schedule(waiter);
        } else {
            waiter.resume();
        }
    }

    bool is_done() const {
        std::lock_guard lock(m_mutex);
        return m_outcome.has_value();
    }

    // Registers a suspended coroutine to resume when the outcome arrives; false when it has arrived
    // already and the coroutine should go on at once.
    bool set_waiter(std::coroutine_handle<> waiter) {
        std::lock_guard lock(m_mutex);
        if (m_outcome) return false;
        m_waiter = waiter;
        if (RunQueue* queue = RunQueue::current()) m_waiter_queue = queue->shared_from_this();
        return true;
    }

    // The waiter's frame is going away without having been resumed.
    void forget_waiter(std::coroutine_handle<> waiter) {
        std::lock_guard lock(m_mutex);
        if (m_waiter == waiter) {
            m_waiter = {};
            m_waiter_queue.reset();
        }
    }

    Outcome take() {
        std::lock_guard lock(m_mutex);
        return std::move(*m_outcome);
    }

    Outcome wait_and_take() {
        std::unique_lock lock(m_mutex);
        m_done.wait(lock, [&] { return m_outcome.has_value(); });
        return std::move(*m_outcome);
    }

  private:
    const TaskId m_id;
    mutable std::mutex m_mutex;
    std::condition_variable m_done;
    std::optional<Outcome> m_outcome;
    std::coroutine_handle<> m_waiter;
    std::shared_ptr<RunQueue> m_waiter_queue;
};

} // namespace detail

template <class T> class JoinHandle {
  public:
    using Outcome = Result<T, JoinError>;

    explicit JoinHandle(std::shared_ptr<detail::JoinState<T>> state) : m_state(std::move(state)) {}
    JoinHandle(JoinHandle&&) noexcept = default;
    JoinHandle& operator=(JoinHandle&&) noexcept = default;
    // One owner, because the outcome is handed out once.
    JoinHandle(const JoinHandle&) = delete;
    JoinHandle& operator=(const JoinHandle&) = delete;

    TaskId id() const { return m_state->id(); }
    bool is_finished() const { return m_state->is_done(); }

    // Blocks the calling thread until the outcome is there. Inside a task, co_await the handle
    // instead: a worker blocked here is a worker lost to every other task.
    Outcome join() { return m_state->wait_and_take(); }

    // Suspends the awaiting task without holding its worker; it resumes on a worker of its executor.
    auto operator co_await() const noexcept {
        class Awaiter {
          public:
            explicit Awaiter(std::shared_ptr<detail::JoinState<T>> state) : m_state(std::move(state)) {}
            Awaiter(const Awaiter&) = delete;
            Awaiter& operator=(const Awaiter&) = delete;
            // Destroyed while still registered: the awaiting frame is being destroyed (its runtime shut
            // down), and must not be resumed later.
            ~Awaiter() {
                if (m_registered) m_state->forget_waiter(m_registered);
            }

            bool await_ready() const { return m_state->is_done(); }
            bool await_suspend(std::coroutine_handle<> awaiting) {
                // Set before registering: once registered, the frame may be resumed on another thread.
                m_registered = awaiting;
                if (m_state->set_waiter(awaiting)) return true;
                m_registered = {};
                return false;
            }
            Outcome await_resume() {
                m_registered = {};
                return m_state->take();
            }

          private:
            std::shared_ptr<detail::JoinState<T>> m_state;
            std::coroutine_handle<> m_registered;
        };
        return Awaiter(m_state);
    }

  private:
    std::shared_ptr<detail::JoinState<T>> m_state;
};

} // namespace teskan::runtime
