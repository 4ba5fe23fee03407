#pragma once
// One web view's side of the bridge: where its calls and its lane requests come from. Internal to
// the framework.

#include "framework/gobject_ptr.h"

#include <webkit2/webkit2.h>

#include <string>

namespace teskan::framework {

class Bridge;
class BytesLane;

struct BridgeView {
    Bridge* bridge = nullptr;
    BytesLane* lane = nullptr; // the bridge's
    std::string label;         // the window's
    std::string webview_label;
    WebKitWebView* webview = nullptr; // null once detached
    GObjectPtr<WebKitUserContentManager> content;

    BridgeView() = default;
    BridgeView(const BridgeView&) = delete;
    BridgeView& operator=(const BridgeView&) = delete;
    ~BridgeView();

    // Drops what the view's page had in flight on the lane and stops listening to the web view.
    // Detaching twice does nothing.
    void detach();
};

// The bridge's side of one of the framework's web views; null for another web view.
BridgeView* bridge_view_of(WebKitWebView* view);

} // namespace teskan::framework
