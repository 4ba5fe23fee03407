#pragma once
// The command bridge between the pages and the framework, one per application. It owns the run's
// invoke key, the page half every top frame gets, both channels a call travels by (script messages,
// and the bytes lane for large byte arrays) and the path of a call: the key check, the caller, the
// access check, then the plugin or the application's handler. A window attaches its web view; the
// web context hands the bridge the requests of its path. Main thread.

#include "framework/acl/authority.h"
#include "framework/app_handle.h"
#include "framework/command.h"
#include "framework/router.h"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

typedef struct _JSCValue JSCValue;
typedef struct _WebKitScriptMessageReply WebKitScriptMessageReply;
typedef struct _WebKitURISchemeRequest WebKitURISchemeRequest;
typedef struct _WebKitWebView WebKitWebView;

namespace teskan::framework {

class BytesLane;
struct BridgeView; // one web view's side, defined in bridge_view.h

// Where a call the access check admitted goes: "plugin:NAME|cmd" to the plugin `find_plugin` names,
// any other name to `handler`.
struct CallRoutes {
    CommandHandler handler;
    PluginLookup find_plugin;
    CommandCarriages carriages; // of the handler's commands
};

// A web view attached to the bridge. Ending it, or the web view's end, detaches the view: its calls
// stop and what its page had in flight on the bytes lane is dropped.
class BridgeAttachment {
  public:
    BridgeAttachment();
    explicit BridgeAttachment(std::unique_ptr<BridgeView> view);
    BridgeAttachment(BridgeAttachment&&) noexcept;
    BridgeAttachment& operator=(BridgeAttachment&&) noexcept;
    ~BridgeAttachment();

  private:
    std::unique_ptr<BridgeView> m_view;
};

class Bridge {
  public:
    // With a fresh invoke key from the system's random source. Arrays of at least
    // `lane_min_elements` bytes go by the bytes lane. `authority` outlives the bridge.
    Bridge(AppHandle app, const acl::Authority& authority, std::size_t lane_min_elements, CallRoutes routes);
    ~Bridge();
    Bridge(const Bridge&) = delete;
    Bridge& operator=(const Bridge&) = delete;

    // Gives the top frame of every page `view` shows the page half and takes the view's calls as
    // coming from those labels. Before the view loads anything, and before scripts that use
    // window.__TESKAN__ are added to its content manager. The bridge outlives the attachment.
    BridgeAttachment attach(WebKitWebView* view, std::string window_label, std::string webview_label);

    // Whether a path of the private scheme is the bridge's; serve() answers a request for one.
    static bool serves(std::string_view path);
    static void serve(WebKitURISchemeRequest* request);

  private:
    friend class BytesLane;

    // A message the page in `from` posted.
    void receive(const BridgeView& from, JSCValue* message, WebKitScriptMessageReply* reply);
    // The access check, then the plugin or the handler; deliver() for a call admitted already.
    void route(CommandCall call, const acl::Caller& caller);
    void deliver(CommandCall call);

    const AppHandle m_app;
    const acl::Authority& m_authority;
    const std::string m_invoke_key;
    const CallRoutes m_routes;
    const std::string m_page_script; // made from the key and the routes' carriages
    std::shared_ptr<BytesLane> m_lane;
};

} // namespace teskan::framework
