/*
 * Implements the window-test helpers on the real GLib main loop. run_script wraps a body in an
 * async function whose result the page turns into JSON, then pumps the loop until WebKit's
 * callback stores the outcome. wait_loaded and wait_script_true poll their conditions through
 * pump_until. HttpServer serves registered pages from a libsoup server on a free IPv4 loopback
 * port and logs every requested path. The server's handler and the test's own calls to page() and
 * requested() share one mutex-guarded map and log.
 */
#include "gui_fixture.h"

#include "framework/gobject_ptr.h"
#include "support/patience.h"
#include "support/pump_until.h"

#include <jsc/jsc.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <map>
#include <stdexcept>

namespace teskan::framework::testing {
namespace {

// Frees the list from soup_server_get_uris together with each GUri it holds.
void free_uri_list(GSList* uris) {
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
}
using UriListPtr = std::unique_ptr<GSList, CFree<free_uri_list>>;

} // namespace

bool pump_until(const std::function<bool()>& done) {
    return test_support::pump_until(done);
}

// The state lives in a shared_ptr, so the callback still has valid memory if pump_until gives up
// first; a heap copy of that pointer is the callback's user data.
ScriptResult run_script(Window& window, const std::string& script) {
    // The page writes the JSON itself: the engine's own conversion of a returned object does not
    // keep the order of its members.
    const std::string body = "const result = await (async () => {\n" + script +
                             "\n})(); return result === undefined ? 'undefined' : JSON.stringify(result);";
    struct State {
        bool done = false;
        ScriptResult result;
    };
    auto state = std::make_shared<State>();
    // No arguments, default world, no source URI and no cancellable.
    webkit_web_view_call_async_javascript_function(
        window.webview(), body.c_str(), static_cast<gssize>(body.size()), nullptr, nullptr, nullptr, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
            // Takes ownership of the heap pointer made below, so it is freed on every path through
            // the callback.
            std::unique_ptr<std::shared_ptr<State>> owner(static_cast<std::shared_ptr<State>*>(data));
            State& s = **owner;
            GError* error = nullptr;
            GObjectPtr<JSCValue> value(webkit_web_view_call_async_javascript_function_finish(
                WEBKIT_WEB_VIEW(source), result, &error));
            GErrorPtr owned_error(error);
            // A thrown exception or a failed call gives ok false with the error's message.
            if (!value) {
                s.result = {false, owned_error ? owned_error->message : "unknown error"};
            } else {
                // The wrapped body always returns a string, so this yields the page's own JSON
                // text.
                GCharPtr json(jsc_value_to_string(value.get()));
                s.result = {true, json ? json.get() : "undefined"};
            }
            s.done = true;
        },
        new std::shared_ptr<State>(state));
    // A late callback can still write into state after a timeout, because its own pointer keeps
    // state alive.
    if (!pump_until([&] { return state->done; })) {
        return {false, "the script did not finish in time"};
    }
    return state->result;
}

// Requires both a finished load and the expected URL, so a previous page that finished loading
// does not satisfy a wait for the next one.
bool wait_loaded(Window& window, const std::string& url) {
    return pump_until([&] {
        WebKitWebView* view = window.webview();
        return !webkit_web_view_is_loading(view) &&
               (url.empty() ? !window.url().empty() : window.url() == url);
    });
}

// Each poll runs the body afresh; only the exact JSON text true counts, so 1 or "true" as a string
// do not.
bool wait_script_true(Window& window, const std::string& body) {
    return pump_until([&] {
        ScriptResult result = run_script(window, body);
        return result.ok && result.json == "true";
    });
}

// Owned by the server object and reached by raw pointer from the handler; mutex guards both pages
// and requested.
struct HttpServer::Shared {
    mutable std::mutex mutex;
    std::map<std::string, std::string> pages;
    std::vector<std::string> requested;
};

// The handler is registered for every path and answers 200 with the stored HTML on an exact path
// match, or 404 otherwise.
HttpServer::HttpServer() : m_shared(std::make_shared<Shared>()), m_server(soup_server_new(nullptr, nullptr)) {
    soup_server_add_handler(
        m_server.get(), nullptr,
        +[](SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, gpointer data) {
            auto& shared = *static_cast<Shared*>(data);
            std::string body;
            bool found = false;
            {
                std::lock_guard lock(shared.mutex);
                // Logged before the lookup, so paths that get a 404 are recorded too.
                shared.requested.emplace_back(path);
                auto it = shared.pages.find(path);
                if (it != shared.pages.end()) {
                    body = it->second;
                    found = true;
                }
            }
            // The body is copied out under the lock and the response is built after it is
            // released; SOUP_MEMORY_COPY lets body go out of scope.
            if (!found) {
                soup_server_message_set_status(message, 404, nullptr);
                return;
            }
            soup_server_message_set_status(message, 200, nullptr);
            soup_server_message_set_response(message, "text/html; charset=utf-8", SOUP_MEMORY_COPY,
                                             body.data(), body.size());
        },
        m_shared.get(), nullptr);
    GError* error = nullptr;
    // Port 0 asks for any free port; the chosen port is then read back from the first listening
    // URI.
    if (!soup_server_listen_local(m_server.get(), 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error)) {
        GErrorPtr owned(error);
        throw std::runtime_error(std::string("the test server cannot listen: ") + owned->message);
    }
    UriListPtr uris(soup_server_get_uris(m_server.get()));
    m_port = static_cast<unsigned>(g_uri_get_port(static_cast<GUri*>(uris->data)));
}

// Stops listening before m_server drops its reference to the server.
HttpServer::~HttpServer() {
    soup_server_disconnect(m_server.get());
}

void HttpServer::page(std::string path, std::string html) {
    std::lock_guard lock(m_shared->mutex);
    m_shared->pages[std::move(path)] = std::move(html);
}

std::string HttpServer::origin(std::string_view host) const {
    return "http://" + std::string(host) + ":" + std::to_string(m_port);
}

std::string HttpServer::url(std::string_view path, std::string_view host) const {
    return origin(host) + std::string(path);
}

std::vector<std::string> HttpServer::requested() const {
    std::lock_guard lock(m_shared->mutex);
    return m_shared->requested;
}

bool HttpServer::was_requested(std::string_view path) const {
    for (const std::string& p : requested()) {
        if (p == path) return true;
    }
    return false;
}

} // namespace teskan::framework::testing
