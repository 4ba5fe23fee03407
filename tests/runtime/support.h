#pragma once
// Helpers shared by the runtime tests.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/panic.h"
#include "runtime/blocking_pool.h"
#include "runtime/runtime.h"
#include "support/patience.h"

namespace teskan::runtime::testing_support {

// A safety net so that a broken runtime fails a test instead of hanging it; never a measurement.
using test_support::patience;

// Threads wait here until it opens, or until `parties` threads have arrived.
class Gate {
  public:
    explicit Gate(int parties = 0) : m_parties(parties) {}

    // True when the gate opened (or everyone arrived) within the patience. Once one waiter has run out
    // of patience the gate is broken and every later arrival fails at once, so a fault fails the test
    // quickly instead of making each waiter sit out the patience in turn.
    bool arrive_and_wait() {
        std::unique_lock lock(m_mutex);
        ++m_arrived;
        if (m_parties > 0 && m_arrived >= m_parties) m_open = true;
        m_changed.notify_all();
        if (!m_changed.wait_for(lock, patience(), [&] { return m_open || m_broken; })) {
            m_broken = true;
            m_changed.notify_all();
        }
        return m_open;
    }
    void open() {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }
    // True when the gate opened within the patience; does not count as an arrival.
    bool wait_until_open() {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, patience(), [&] { return m_open; });
    }
    // True when `count` threads have arrived within the patience.
    bool wait_for_arrivals(int count) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, patience(), [&] { return m_arrived >= count; });
    }

  private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_parties;
    int m_arrived = 0;
    bool m_open = false;
    bool m_broken = false;
};

// Polls a condition that nothing signals (such as a thread ending on its own), up to the patience.
inline bool eventually(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + patience();
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

inline BlockingPoolOptions pool_options(ThreadStarter start_thread = spawn_thread,
                                        std::size_t max_threads = 512) {
    BlockingPoolOptions options;
    options.start_thread = std::move(start_thread);
    options.max_threads = max_threads;
    return options;
}

inline RuntimeOptions runtime_options(std::size_t workers, BlockingPoolOptions blocking = {}) {
    RuntimeOptions options;
    options.worker_threads = workers;
    options.blocking = std::move(blocking);
    return options;
}

// Records every panic report instead of printing it; puts the previous hook back at the end.
class PanicRecorder {
  public:
    struct Report {
        std::string message; // "(none)" for a payload without text
        std::string thread;
    };

    PanicRecorder() : m_saved(take_panic_hook()) {
        set_panic_hook([this](const PanicInfo& info) {
            std::lock_guard lock(m_mutex);
            m_reports.push_back({info.payload.message.value_or("(none)"), current_thread_name()});
        });
    }
    ~PanicRecorder() { set_panic_hook(std::move(m_saved)); }

    std::vector<Report> reports() {
        std::lock_guard lock(m_mutex);
        return m_reports;
    }

  private:
    PanicHook m_saved;
    std::mutex m_mutex;
    std::vector<Report> m_reports;
};

class FunctionJob final : public BlockingJob {
  public:
    explicit FunctionJob(std::function<void()> body, std::function<void()> on_cancel = {})
        : m_body(std::move(body)), m_on_cancel(std::move(on_cancel)) {}
    void run() override { m_body(); }
    void cancel() override {
        if (m_on_cancel) m_on_cancel();
    }

  private:
    std::function<void()> m_body;
    std::function<void()> m_on_cancel;
};

} // namespace teskan::runtime::testing_support
