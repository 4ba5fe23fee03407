#pragma once
// A mutex that owns its data and is poisoned when a thread unwinds while holding it, so that readers
// can tell that the data may be half-written.

#include <exception>
#include <mutex>
#include <utility>

namespace teskan {

template <class T> class Mutex {
  public:
    class Guard {
      public:
        Guard(Guard&&) = delete;
        ~Guard() {
            if (std::uncaught_exceptions() > m_exceptions) m_owner.m_poisoned = true;
        }
        T& operator*() { return m_owner.m_value; }
        T* operator->() { return &m_owner.m_value; }
        bool poisoned() const { return m_was_poisoned; }

      private:
        friend class Mutex;
        explicit Guard(Mutex& owner)
            : m_owner(owner), m_lock(owner.m_mutex), m_exceptions(std::uncaught_exceptions()),
              m_was_poisoned(owner.m_poisoned) {}
        Mutex& m_owner;
        std::unique_lock<std::mutex> m_lock;
        int m_exceptions;
        bool m_was_poisoned;
    };

    explicit Mutex(T value = T{}) : m_value(std::move(value)) {}

    // Always locks; guard.poisoned() tells whether an earlier holder unwound.
    Guard lock() { return Guard(*this); }

  private:
    std::mutex m_mutex;
    T m_value;
    bool m_poisoned = false; // guarded by m_mutex
};

} // namespace teskan
