#pragma once
// Task<T>: a lazy coroutine that produces a T. It starts when it is awaited (co_await std::move(task))
// or spawned on a runtime, and hands control straight back to its awaiter when it ends, so chains of
// awaited tasks do not grow the stack.
//
// An exception (a panic included) leaving the body is rethrown to the awaiter.

#include <coroutine>
#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

namespace teskan::runtime {

template <class T = void> class Task;

namespace detail {

class TaskPromiseBase {
  public:
    std::suspend_always initial_suspend() const noexcept { return {}; }

    struct FinalAwaiter {
        bool await_ready() const noexcept { return false; }
        template <class Promise>
        std::coroutine_handle<> await_suspend(std::coroutine_handle<Promise> self) noexcept {
            std::coroutine_handle<> next = self.promise().m_continuation;
            return next ? next : std::noop_coroutine();
        }
        void await_resume() const noexcept {}
    };
    FinalAwaiter final_suspend() const noexcept { return {}; }

    void unhandled_exception() noexcept { m_exception = std::current_exception(); }
    void set_continuation(std::coroutine_handle<> continuation) { m_continuation = continuation; }

  protected:
    void rethrow_if_failed() const {
        if (m_exception) std::rethrow_exception(m_exception);
    }

  private:
    std::coroutine_handle<> m_continuation;
    std::exception_ptr m_exception;
};

template <class T> class TaskPromise : public TaskPromiseBase {
  public:
    Task<T> get_return_object() noexcept;

    template <class U = T>
    requires std::is_constructible_v<T, U&&>
    void return_value(U&& value) { m_value.emplace(std::forward<U>(value)); }

    T take_result() {
        rethrow_if_failed();
        return std::move(*m_value);
    }

  private:
    std::optional<T> m_value;
};

template <> class TaskPromise<void> : public TaskPromiseBase {
  public:
    Task<void> get_return_object() noexcept;
    void return_void() const noexcept {}
    void take_result() const { rethrow_if_failed(); }
};

} // namespace detail

template <class T> class [[nodiscard]] Task {
  public:
    using promise_type = detail::TaskPromise<T>;
    using value_type = T;

    Task(Task&& other) noexcept : m_handle(std::exchange(other.m_handle, {})) {}
    Task& operator=(Task&& other) noexcept {
        if (this != &other) {
            destroy();
            m_handle = std::exchange(other.m_handle, {});
        }
        return *this;
    }
    ~Task() { destroy(); }

    // A task is awaited once: co_await std::move(task), or co_await make_task().
    auto operator co_await() && noexcept {
        struct Awaiter {
            std::coroutine_handle<promise_type> handle;
            bool await_ready() const noexcept { return false; }
            std::coroutine_handle<> await_suspend(std::coroutine_handle<> awaiting) noexcept {
                handle.promise().set_continuation(awaiting);
                return handle;
            }
            T await_resume() { return handle.promise().take_result(); }
        };
        return Awaiter{m_handle};
    }

  private:
    friend promise_type;
    explicit Task(std::coroutine_handle<promise_type> handle) : m_handle(handle) {}

    void destroy() {
        if (m_handle) std::exchange(m_handle, {}).destroy();
    }

    std::coroutine_handle<promise_type> m_handle;
};

namespace detail {

template <class T> Task<T> TaskPromise<T>::get_return_object() noexcept {
    return Task<T>(std::coroutine_handle<TaskPromise<T>>::from_promise(*this));
}

inline Task<void> TaskPromise<void>::get_return_object() noexcept {
    return Task<void>(std::coroutine_handle<TaskPromise<void>>::from_promise(*this));
}

} // namespace detail
} // namespace teskan::runtime
