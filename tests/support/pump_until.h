#pragma once
// Turns the default main context until a condition holds, or for as long as the test may run.

#include "framework/gobject_ptr.h"
#include "support/patience.h"

#include <glib.h>

#include <functional>

namespace teskan::test_support {

inline bool pump_until(const std::function<bool()>& done) {
    // Taken off the context when the wait ends, so it never fires into a later one.
    bool expired = false;
    framework::AttachedSourcePtr timer(g_timeout_source_new_seconds(static_cast<guint>(patience().count())));
    g_source_set_callback(
        timer.get(),
        +[](gpointer flag) -> gboolean {
            *static_cast<bool*>(flag) = true;
            return G_SOURCE_REMOVE;
        },
        &expired, nullptr);
    g_source_attach(timer.get(), nullptr);
    while (!done() && !expired)
        g_main_context_iteration(nullptr, TRUE);
    return done();
}

} // namespace teskan::test_support
