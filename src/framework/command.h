#pragma once
// One call of a command from a page, as the framework hands it to a command handler.

#include "framework/acl/rules.h"
#include "framework/app_handle.h"
#include "framework/bridge/reply_handle.h"
#include "framework/ipc/args.h"

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace teskan::framework {

// The rejection text for a command that needs its caller to be a web-view window.
inline constexpr std::string_view not_a_webview_window_message = "current webview is not a webview window";

// The web view a call came from.
class WebViewRef {
  public:
    WebViewRef(AppHandle app, std::string window_label, std::string webview_label, std::string page_url)
        : m_app(std::move(app)), m_window_label(std::move(window_label)),
          m_webview_label(std::move(webview_label)), m_page_url(std::move(page_url)) {}

    const std::string& window_label() const { return m_window_label; }
    const std::string& webview_label() const { return m_webview_label; }
    // The top frame's URL when the call was made.
    const std::string& page_url() const { return m_page_url; }
    // A web-view window is a window all of whose web views bear the window's own label, such as a
    // window created together with its single web view.
    bool belongs_to_webview_window() const { return m_window_label == m_webview_label; }
    AppHandle app() const { return m_app; }

  private:
    AppHandle m_app;
    std::string m_window_label;
    std::string m_webview_label;
    std::string m_page_url;
};

// Request headers that the page passed along with a call.
using Headers = std::vector<std::pair<std::string, std::string>>;

struct InvokeMessage {
    WebViewRef webview;
    // The application's own commands by their bare name; a plugin's handler sees the name after "|".
    std::string command;
    ipc::InvokePayload payload;
    Headers headers;
};

struct CommandCall {
    InvokeMessage message;
    ReplyHandle reply;
    // The access rules under which the call was admitted.
    std::vector<acl::AccessRule> access;
    // What the call's transport keeps for it until the call ends (the bytes lane's share of its web
    // view's budget): let go with the last copy of the call, on whichever thread that is.
    std::shared_ptr<const void> hold = nullptr;
};

// How the bridge carries one of the application's commands. A command without one goes as JSON text
// only, and its answers reach the page as they come.
struct CommandCarriage {
    // Its calls take effect in the order their messages arrive, and the page sees their answers in the
    // order it made the calls, after those of every earlier ordered call.
    bool ordered = false;
    // Whether large byte arrays among its arguments may travel by the bytes lane.
    bool by_lane = false;
    // The most bytes one call may bring by the lane; none: the framework's limit. A call that announces
    // more is refused with `too_large` before any byte is sent.
    std::optional<std::size_t> max_bytes = std::nullopt;
    std::string too_large = {};
};
using CommandCarriages = std::map<std::string, CommandCarriage, std::less<>>;

// Returns false to decline a command it does not know; the framework then rejects the call with
// "Command {} not found". Called on the main thread.
using CommandHandler = std::function<bool(CommandCall)>;

} // namespace teskan::framework
