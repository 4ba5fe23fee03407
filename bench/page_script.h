#pragma once
// What the window benchmarks share: turning the main loop until something has happened, running an
// async function body in a page for its result, and reloading a page.

#include <glib.h>
#include <jsc/jsc.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

namespace teskan::bench {

// Turns the main loop until `done` holds or `limit` has passed; whether `done` holds.
inline bool pump_until(const std::function<bool()>& done,
                       std::chrono::seconds limit = std::chrono::seconds(600)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done() && std::chrono::steady_clock::now() < deadline)
        g_main_context_iteration(nullptr, TRUE);
    return done();
}

// The result of an async function body run in the page, as text ("error: ..." when it threw). A page
// that does not answer within the limit ends the benchmark: its figures would mean nothing.
inline std::string run_in_page(WebKitWebView* view, const std::string& body) {
    struct State {
        bool done = false;
        std::string text;
    } state;
    webkit_web_view_call_async_javascript_function(
        view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
            auto& s = *static_cast<State*>(data);
            GError* error = nullptr;
            JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source),
                                                                                    result, &error);
            if (value) {
                char* text = jsc_value_to_string(value);
                s.text = text;
                g_free(text);
                g_object_unref(value);
            } else {
                s.text = std::string("error: ") + error->message;
                g_error_free(error);
            }
            s.done = true;
        },
        &state);
    if (!pump_until([&] { return state.done; })) {
        std::fprintf(stderr, "the page did not answer in time\n");
        std::exit(1);
    }
    return state.text;
}

// Reloads the page and returns once it has finished loading; a page that does not ends the benchmark.
inline void reload_page(WebKitWebView* view) {
    bool finished = false;
    gulong handler = g_signal_connect(view, "load-changed",
                                      G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                                          if (event == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(data) = true;
                                      }),
                                      &finished);
    webkit_web_view_reload(view);
    bool loaded = pump_until([&] { return finished; }, std::chrono::seconds(120));
    g_signal_handler_disconnect(view, handler);
    if (!loaded) {
        std::fprintf(stderr, "the page did not load again in time\n");
        std::exit(1);
    }
}

} // namespace teskan::bench
