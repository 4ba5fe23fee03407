#pragma once
// The coroutine at the top of every spawned task: it runs the task, catches what escapes it, and
// delivers the outcome to the task's join state. The executor owns it until it ends; then it gives
// itself back and frees its frame.

#include <coroutine>
#include <exception>
#include <memory>
#include <type_traits>
#include <utility>

#include "base/panic.h"
#include "runtime/executor.h"
#include "runtime/join_handle.h"

namespace teskan::runtime::detail {

class RootTask {
  public:
    struct promise_type {
        Executor* executor = nullptr;

        RootTask get_return_object() noexcept {
            return RootTask(std::coroutine_handle<promise_type>::from_promise(*this));
        }
        std::suspend_always initial_suspend() const noexcept { return {}; }

        struct FinalAwaiter {
            bool await_ready() const noexcept { return false; }
            void await_suspend(std::coroutine_handle<promise_type> self) const noexcept {
                self.promise().executor->release_root(self);
                self.destroy();
            }
            void await_resume() const noexcept {}
        };
        FinalAwaiter final_suspend() const noexcept { return {}; }

        void return_void() const noexcept {}
        // The body catches everything; reaching here means the outcome could not even be stored.
        [[noreturn]] void unhandled_exception() const noexcept { std::terminate(); }
    };

    std::coroutine_handle<promise_type> handle() const { return m_handle; }

  private:
    explicit RootTask(std::coroutine_handle<promise_type> handle) : m_handle(handle) {}
    std::coroutine_handle<promise_type> m_handle; // not owned: the executor owns the frame
};

// A root destroyed before its task ended (the runtime shut down) reports the task as cancelled.
template <class T> class CancelUnlessFinished {
  public:
    explicit CancelUnlessFinished(JoinState<T>& state) : m_state(state) {}
    ~CancelUnlessFinished() { m_state.complete(Err(JoinError::cancelled(m_state.id()))); }
    CancelUnlessFinished(const CancelUnlessFinished&) = delete;
    CancelUnlessFinished& operator=(const CancelUnlessFinished&) = delete;

  private:
    JoinState<T>& m_state;
};

// make_task() returns the Task<T> to run; it lives in the root's frame, so a lambda's captures stay
// alive for as long as the task body runs.
template <class T, class MakeTask>
RootTask run_root(MakeTask make_task, std::shared_ptr<JoinState<T>> state) {
    CancelUnlessFinished<T> cancel_guard(*state);
    std::exception_ptr failure;
    try {
        if constexpr (std::is_void_v<T>) {
            co_await make_task();
            state->complete(Result<void, JoinError>());
        } else {
            auto value = co_await make_task();
            state->complete(Result<T, JoinError>(std::move(value)));
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // A panic was reported where it happened; any other exception is reported here.
        std::optional<PanicPayload> payload = catch_panic([&] { std::rethrow_exception(failure); });
        state->complete(Err(JoinError::from_panic(state->id(), *payload)));
    }
}

} // namespace teskan::runtime::detail
