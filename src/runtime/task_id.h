#pragma once
// Task ids: one process-wide sequence shared by spawned tasks and blocking jobs.

#include <cstdint>

namespace teskan::runtime {

using TaskId = std::uint64_t;

// The next id of the process; the first call returns 1. Every spawned task and blocking job takes one.
TaskId next_task_id();

} // namespace teskan::runtime
