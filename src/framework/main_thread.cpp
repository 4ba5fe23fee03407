#include "framework/main_thread.h"

#include "base/panic.h"
#include "framework/gobject_ptr.h"

#include <glib.h>

#include <atomic>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace teskan::framework {
namespace {

std::atomic<std::thread::id> g_main_thread{};

} // namespace

void mark_main_thread() {
    g_main_thread.store(std::this_thread::get_id());
}

bool is_main_thread() {
    return g_main_thread.load() == std::this_thread::get_id();
}

namespace {

// Every task posted from another thread goes through one source of the main context, in the order
// it was posted: answers sent one after another from a worker reach the pages in that order, and a
// post costs a lock and a wake-up, not a source of its own.
class MainQueue {
  public:
    static MainQueue& shared() {
        // Deliberately leaked: threads may still post while the process exits.
        static MainQueue* const queue = new MainQueue();
        return *queue;
    }

    void push(std::function<void()> task) {
        {
            std::lock_guard lock(m_mutex);
            m_tasks.push_back(std::move(task));
        }
        g_main_context_wakeup(nullptr);
    }

  private:
    struct Source {
        GSource base;
        MainQueue* queue;
    };

    MainQueue() {
        static GSourceFuncs funcs = {+[](GSource* source, gint* timeout) noexcept -> gboolean {
                                         *timeout = -1;
                                         return reinterpret_cast<Source*>(source)->queue->pending();
                                     },
                                     +[](GSource* source) noexcept -> gboolean {
                                         return reinterpret_cast<Source*>(source)->queue->pending();
                                     },
                                     +[](GSource* source, GSourceFunc, gpointer) noexcept -> gboolean {
                                         reinterpret_cast<Source*>(source)->queue->run_pending();
                                         return G_SOURCE_CONTINUE;
                                     },
                                     nullptr,
                                     nullptr,
                                     nullptr};
        GSourcePtr source(g_source_new(&funcs, sizeof(Source)));
        reinterpret_cast<Source*>(source.get())->queue = this;
        g_source_set_priority(source.get(), G_PRIORITY_DEFAULT);
        g_source_attach(source.get(), nullptr);
    }

    bool pending() {
        std::lock_guard lock(m_mutex);
        return !m_tasks.empty();
    }

    void run_pending() {
        std::deque<std::function<void()>> tasks;
        {
            std::lock_guard lock(m_mutex);
            tasks.swap(m_tasks);
        }
        for (std::function<void()>& task : tasks)
            guard_callback(task);
    }

    std::mutex m_mutex;
    std::deque<std::function<void()>> m_tasks;
};

} // namespace

void post_to_main(std::function<void()> task) {
    if (is_main_thread()) {
        guard_callback(task);
        return;
    }
    // Not g_main_context_invoke_full(): for a thread without a context of its own the global context
    // counts as its thread-default one, and GLib would run the task right here, on the wrong thread,
    // whenever the main loop is not iterating at that moment.
    MainQueue::shared().push(std::move(task));
}

void end_process_after_panic() noexcept {
    std::fflush(nullptr);
    // Not exit(): the panic may have left locks held that atexit handlers or static destructors
    // would wait for.
    _exit(panic_exit_code);
}

} // namespace teskan::framework
