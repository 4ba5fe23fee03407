#pragma once
// The async runtime: an executor of worker threads that runs tasks, and a pool for blocking work.
//
//   Runtime::shared().spawn([reply = std::move(reply)]() -> Task<void> {
//       Result<Status, JoinError> outcome = co_await spawn_blocking(run_tool);
//       ...
//   });
//
// A task that awaits a blocking job gives its worker back until the job ends. Every task and job
// gets an id from the process-wide sequence (task_id.h); a task or job that panics ends with
// JoinError panicked, after the panic hook has reported it on the thread where it happened.

#include <concepts>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "base/panic.h"
#include "runtime/blocking_pool.h"
#include "runtime/executor.h"
#include "runtime/join_error.h"
#include "runtime/join_handle.h"
#include "runtime/root_task.h"
#include "runtime/task.h"
#include "runtime/task_id.h"

namespace teskan::runtime {

struct RuntimeOptions {
    std::size_t worker_threads = 0; // 0: one per core, at least 2
    BlockingPoolOptions blocking;
};

template <class F>
concept TaskFactory = requires(F& make) {
    { make() } -> std::same_as<Task<typename std::invoke_result_t<F&>::value_type>>;
};

class Runtime {
  public:
    explicit Runtime(RuntimeOptions options = {});
    // Cancels the queued blocking jobs and waits for the running ones, stops the workers, and destroys
    // the tasks that have not ended (their handles report cancelled). Not from the runtime's own threads.
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    // The process's shared runtime, created on first use and never destroyed.
    static Runtime& shared();
    // The runtime whose worker or pool thread is calling, or null.
    static Runtime* current();
    // current(), else shared().
    static Runtime& current_or_shared();

    template <class T> JoinHandle<T> spawn(Task<T> task) {
        return spawn_root<T>([task = std::move(task)]() mutable { return std::move(task); });
    }

    // Prefer this form for a lambda coroutine: the lambda, with its captures, is kept until the task ends.
    template <TaskFactory F> auto spawn(F make_task) {
        using T = typename std::invoke_result_t<F&>::value_type;
        return spawn_root<T>(std::move(make_task));
    }

    // Runs job() on the blocking pool. Panics in the caller when the pool needs a thread and cannot
    // start one (see BlockingPool::submit).
    template <class F> auto spawn_blocking(F job) { return submit_blocking(m_pool, std::move(job)); }

    // The same for a job that may never end (it waits on something outside the process with no time
    // limit): it runs on a thread that the pool's limit does not count, so such jobs can never hold
    // every thread the pool may start and leave later jobs waiting for one.
    template <class F> auto spawn_blocking_unbounded(F job) {
        return submit_blocking(m_unbounded_pool, std::move(job));
    }

    // For tests and tools: spawns the task and blocks this thread until it ends.
    template <class T> Result<T, JoinError> block_on(Task<T> task) { return spawn(std::move(task)).join(); }
    template <TaskFactory F> auto block_on(F make_task) { return spawn(std::move(make_task)).join(); }

    std::size_t worker_count() const { return m_executor.worker_count(); }
    BlockingPool& blocking_pool() { return m_pool; }

  private:
    template <class F> auto submit_blocking(BlockingPool& pool, F job) {
        using T = std::invoke_result_t<F&>;
        auto state = std::make_shared<detail::JoinState<T>>(next_task_id());
        JoinHandle<T> handle(state);
        pool.submit(std::make_unique<FunctionJob<F, T>>(std::move(job), std::move(state)));
        return handle;
    }

    template <class T, class MakeTask> JoinHandle<T> spawn_root(MakeTask make_task) {
        auto state = std::make_shared<detail::JoinState<T>>(next_task_id());
        JoinHandle<T> handle(state);
        detail::RootTask root = detail::run_root<T>(std::move(make_task), std::move(state));
        root.handle().promise().executor = &m_executor;
        m_executor.adopt_root(root.handle());
        return handle;
    }

    template <class F, class T> class FunctionJob final : public BlockingJob {
      public:
        FunctionJob(F job, std::shared_ptr<detail::JoinState<T>> state)
            : m_job(std::move(job)), m_state(std::move(state)) {}

        void run() override {
            using Value = std::conditional_t<std::is_void_v<T>, bool, T>;
            std::optional<Value> value;
            std::optional<PanicPayload> panicked = catch_panic([&] {
                if constexpr (std::is_void_v<T>) {
                    std::invoke(m_job);
                    value.emplace(true);
                } else {
                    value.emplace(std::invoke(m_job));
                }
            });
            if (panicked) {
                m_state->complete(Err(JoinError::from_panic(m_state->id(), *panicked)));
            } else if constexpr (std::is_void_v<T>) {
                m_state->complete(Result<void, JoinError>());
            } else {
                m_state->complete(Result<T, JoinError>(std::move(*value)));
            }
        }

        void cancel() override { m_state->complete(Err(JoinError::cancelled(m_state->id()))); }

      private:
        F m_job;
        std::shared_ptr<detail::JoinState<T>> m_state;
    };

    // Declared in this order so that the pools, whose jobs wake tasks, go down before the executor.
    Executor m_executor;
    BlockingPool m_pool;
    BlockingPool m_unbounded_pool;
};

// On the runtime of the calling thread, else on the shared runtime.
template <class T> JoinHandle<T> spawn(Task<T> task) {
    return Runtime::current_or_shared().spawn(std::move(task));
}
template <TaskFactory F> auto spawn(F make_task) {
    return Runtime::current_or_shared().spawn(std::move(make_task));
}
template <class F> auto spawn_blocking(F job) {
    return Runtime::current_or_shared().spawn_blocking(std::move(job));
}
template <class F> auto spawn_blocking_unbounded(F job) {
    return Runtime::current_or_shared().spawn_blocking_unbounded(std::move(job));
}

} // namespace teskan::runtime
