#include "runtime/task_id.h"

#include <atomic>

namespace teskan::runtime {

TaskId next_task_id() {
    static std::atomic<TaskId> next{1};
    // Only uniqueness and order per caller matter; nothing is published through the id.
    return next.fetch_add(1, std::memory_order_relaxed);
}

} // namespace teskan::runtime
