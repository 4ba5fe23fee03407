/*
 * Thread owns a heap State whose raw pointer the started thread also uses: the thread records its
 * name, runs the body through catch_panic and stores any panic payload there. join(), or the
 * destructor while the thread is still joinable, waits for it before the state can go. A
 * moved-from Thread holds no state, so both skip it.
 */
#include "base/thread.h"

#include <pthread.h>

namespace teskan {

struct Thread::State {
    pthread_t handle{};
    bool joinable = false;
    std::string name;
    std::function<void()> body;
    std::optional<PanicPayload> panic;
};

namespace {

void* thread_main(void* arg) {
    auto* state = static_cast<Thread::State*>(arg);
    set_current_thread_name(state->name);
    // The OS name is cut to 15 bytes; the full name stays in current_thread_name for the panic
    // hook.
    pthread_setname_np(pthread_self(), state->name.substr(0, 15).c_str());
    state->panic = catch_panic(state->body);
    // Destroys the callable, and what it captured, on the started thread before join returns.
    state->body = nullptr;
    return nullptr;
}

} // namespace

Thread::Thread(std::unique_ptr<State> state) : m_state(std::move(state)) {}
Thread::Thread(Thread&&) noexcept = default;
Thread& Thread::operator=(Thread&&) noexcept = default;

Thread::~Thread() {
    // The thread still uses its state, so it must end before the state goes.
    if (m_state && m_state->joinable) {
        pthread_join(m_state->handle, nullptr);
    }
}

std::optional<PanicPayload> Thread::join() {
    if (!m_state || !m_state->joinable) return std::nullopt;
    pthread_join(m_state->handle, nullptr);
    m_state->joinable = false;
    return std::move(m_state->panic);
}

Result<Thread, int> spawn_thread(ThreadOptions options, std::function<void()> body) {
    auto state = std::make_unique<Thread::State>();
    state->name = std::move(options.name);
    state->body = std::move(body);

    pthread_attr_t attr;
    pthread_attr_init(&attr);
    if (options.stack_size != 0) {
        if (int rc = pthread_attr_setstacksize(&attr, options.stack_size); rc != 0) {
            pthread_attr_destroy(&attr);
            return Err(rc);
        }
    }
    int rc = pthread_create(&state->handle, &attr, thread_main, state.get());
    pthread_attr_destroy(&attr);
    if (rc != 0) return Err(rc);
    state->joinable = true;
    return Thread(std::move(state));
}

} // namespace teskan
