#pragma once
// What the window tests share: turning the real main loop until a condition holds, running script in
// a page and reading its result, and a local HTTP server for remote pages.

#include "framework/app.h"
#include "framework/gobject_ptr.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

typedef struct _SoupServer SoupServer;

namespace teskan::framework::testing {

// A list whose items belong to someone else, such as gtk_window_list_toplevels() gives.
using GListPtr = std::unique_ptr<GList, CFree<g_list_free>>;

// Turns the main loop until done() holds, or for as long as the test may run (support/patience.h);
// the final value of done().
bool pump_until(const std::function<bool()>& done);

// The outcome of a script run as the body of an async function in the top frame: the JSON text of
// its result as the page writes it ("undefined" for none), or the text of the exception it threw.
struct ScriptResult {
    bool ok = false;
    std::string json;
};
ScriptResult run_script(Window& window, const std::string& body);

// Waits until the top frame finished loading `url` (or any page when it is empty).
bool wait_loaded(Window& window, const std::string& url = "");

// Evaluates the body until it yields true, or the test's patience runs out.
bool wait_script_true(Window& window, const std::string& body);

class HttpServer {
  public:
    HttpServer();
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    void page(std::string path, std::string html);
    // "http://127.0.0.1:<port><path>"; with another host name, the same server under it.
    std::string url(std::string_view path, std::string_view host = "127.0.0.1") const;
    std::string origin(std::string_view host = "127.0.0.1") const;
    // Every path requested so far, in order.
    std::vector<std::string> requested() const;
    bool was_requested(std::string_view path) const;

  private:
    struct Shared;
    std::shared_ptr<Shared> m_shared;
    GObjectPtr<SoupServer> m_server;
    unsigned m_port = 0;
};

} // namespace teskan::framework::testing
