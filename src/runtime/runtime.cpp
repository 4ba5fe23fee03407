#include "runtime/runtime.h"

#include <algorithm>
#include <limits>
#include <thread>

namespace teskan::runtime {
namespace {

thread_local Runtime* t_current_runtime = nullptr;

std::size_t default_worker_count() {
    return std::max(2u, std::thread::hardware_concurrency());
}

BlockingPoolOptions with_thread_start(BlockingPoolOptions options, Runtime* runtime) {
    options.on_thread_start = [runtime, then = std::move(options.on_thread_start)] {
        t_current_runtime = runtime;
        if (then) then();
    };
    return options;
}

BlockingPoolOptions without_thread_limit(BlockingPoolOptions options) {
    options.max_threads = std::numeric_limits<std::size_t>::max();
    return options;
}

} // namespace

Runtime::Runtime(RuntimeOptions options)
    : m_executor(options.worker_threads == 0 ? default_worker_count() : options.worker_threads,
                 [this] { t_current_runtime = this; }),
      m_pool(with_thread_start(options.blocking, this)),
      m_unbounded_pool(with_thread_start(without_thread_limit(std::move(options.blocking)), this)) {}

Runtime::~Runtime() {
    // Jobs that end now still wake their tasks, which may run on; the executor's shutdown then
    // destroys whatever tasks are left.
    m_pool.shutdown();
    m_unbounded_pool.shutdown();
    m_executor.shutdown();
}

Runtime& Runtime::shared() {
    // Deliberately leaked: detached tasks may still be pending when the process exits, and exit must
    // neither wait for them nor destroy state that their threads still use.
    static Runtime* const runtime = new Runtime();
    return *runtime;
}

Runtime* Runtime::current() {
    return t_current_runtime;
}

Runtime& Runtime::current_or_shared() {
    if (Runtime* runtime = current()) return *runtime;
    return shared();
}

} // namespace teskan::runtime
