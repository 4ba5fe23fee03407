/*
 * Hands a job to GLib's thread pool through a GTask that owns a heap copy of the job and frees it
 * with its task data. The job runs inside guard_callback.
 */
#include "framework/worker.h"

#include "framework/gobject_ptr.h"
#include "framework/main_thread.h"

#include <gio/gio.h>

namespace teskan::framework {

void run_in_worker(std::function<void()> job) {
    // The task keeps a reference of its own while the job runs.
    GObjectPtr<GTask> task(g_task_new(nullptr, nullptr, nullptr, nullptr));
    g_task_set_task_data(
        task.get(), new std::function<void()>(std::move(job)),
        +[](gpointer data) noexcept { delete static_cast<std::function<void()>*>(data); });
    g_task_run_in_thread(
        task.get(), +[](GTask* self, gpointer, gpointer data, GCancellable*) noexcept {
            guard_callback(*static_cast<std::function<void()>*>(data));
            // Reports a result so the task completes. No callback was given to g_task_new, so the
            // boolean is read by no one.
            g_task_return_boolean(self, TRUE);
        });
}

} // namespace teskan::framework
