#include "framework/main_thread.h"

#include "base/panic.h"
#include "framework/gobject_ptr.h"

#include <glib.h>

#include <atomic>
#include <cstdio>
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

void post_to_main(std::function<void()> task) {
    if (is_main_thread()) {
        guard_callback(task);
        return;
    }
    // Not g_main_context_invoke_full(): for a thread without a context of its own the global context
    // counts as its thread-default one, and GLib would run the task right here, on the wrong thread,
    // whenever the main loop is not iterating at that moment. An idle source always runs on the
    // thread that iterates the main context. GLib owns the closure from here on and frees it through
    // the destroy-notify, also when the source never runs.
    auto* closure = new std::function<void()>(std::move(task));
    GSourcePtr source(g_idle_source_new());
    g_source_set_priority(source.get(), G_PRIORITY_DEFAULT);
    g_source_set_callback(
        source.get(),
        +[](gpointer data) noexcept -> gboolean {
            guard_callback([&] { (*static_cast<std::function<void()>*>(data))(); });
            return G_SOURCE_REMOVE;
        },
        closure, +[](gpointer data) noexcept { delete static_cast<std::function<void()>*>(data); });
    g_source_attach(source.get(), nullptr);
}

void end_process_after_panic() noexcept {
    std::fflush(nullptr);
    // Not exit(): the panic may have left locks held that atexit handlers or static destructors
    // would wait for.
    _exit(panic_exit_code);
}

} // namespace teskan::framework
