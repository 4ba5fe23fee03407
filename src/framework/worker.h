#pragma once
// Work that must not hold up the main thread: reading a large request body, writing a large reply.

#include <functional>

namespace teskan::framework {

// Runs `job` on a thread of GLib's pool; a panic there ends the process, as on the main thread.
// Any thread.
void run_in_worker(std::function<void()> job);

} // namespace teskan::framework
