#pragma once
// Named threads with a chosen stack size, whose panics stop at the thread's boundary.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/panic.h"
#include "base/result.h"

namespace teskan {

struct ThreadOptions {
    std::string name;           // shown by the panic hook; the OS name is its first 15 bytes
    std::size_t stack_size = 0; // 0: the system's default
};

class Thread {
  public:
    Thread(Thread&&) noexcept;
    Thread& operator=(Thread&&) noexcept;
    ~Thread(); // joins a thread that was not joined yet

    // Waits for the thread; the payload of its panic, if it panicked.
    std::optional<PanicPayload> join();

    struct State; // shared with the thread's entry function

  private:
    explicit Thread(std::unique_ptr<State> state);
    std::unique_ptr<State> m_state;
    friend Result<Thread, int> spawn_thread(ThreadOptions, std::function<void()>);
};

// Starts a thread; the error is the errno of the failed start.
Result<Thread, int> spawn_thread(ThreadOptions options, std::function<void()> body);

} // namespace teskan
