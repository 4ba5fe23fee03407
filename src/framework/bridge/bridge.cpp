/*
 * Connects web views to the command bridge. attach() gives a view the page script at document
 * start in its top frame, registers the reply-capable channel and hooks three signals to a
 * BridgeView side object. Posted messages go to receive(), committed loads reset the view's
 * bytes-lane state, and the view's destruction detaches it. receive() checks the invoke key before
 * parsing, builds the caller from the view's labels and current URL, and hands the call to the
 * BytesLane, which makes the access check and delivers. Lane requests on the private scheme find
 * their side through data stored on the web view.
 */
#include "framework/bridge/bridge.h"

#include "framework/bridge/lane.h"
#include "framework/bridge/message.h"
#include "framework/bridge/page_script.h"
#include "framework/bridge/protocol.h"
#include "framework/bridge/view.h"
#include "framework/main_thread.h"
#include "framework/private_scheme.h"
#include "framework/random_token.h"
#include "framework/webkit_ptr.h"

namespace teskan::framework {
namespace {

// The GObject data key under which a web view keeps its BridgeView, read back by bridge_view_of.
const char* bridge_view_key = "teskan-bridge-view";

bool is_embedded_page(std::string_view page_url) {
    if (!page_url.starts_with(private_scheme_origin)) return false;
    std::string_view rest = page_url.substr(private_scheme_origin.size());
    return rest.empty() || rest.front() == '/';
}

// The page half's view of the application's commands.
PageScriptOptions page_script_options(std::string invoke_key, std::size_t lane_min_elements,
                                      const CommandCarriages& carriages) {
    // Splits the carriages into the names the page half sends by the lane and the names it keeps
    // in order; one command can be in both lists.
    PageScriptOptions options{std::move(invoke_key), lane_min_elements, {}, {}};
    for (const auto& [name, carriage] : carriages) {
        if (carriage.by_lane) options.lane_commands.push_back(name);
        if (carriage.ordered) options.ordered_commands.push_back(name);
    }
    return options;
}

} // namespace

// --- one web view's side ---

BridgeView::~BridgeView() {
    detach();
}

// Can run twice, from the destroy signal and from the attachment's end, because `webview` is
// cleared on the first run. Handlers are disconnected before the lane is told, so no callback
// reaches the side while it is torn down. Passing true leaves no fresh lane line behind for the
// view.
void BridgeView::detach() {
    if (!webview) return;
    // The handlers point at this object, which may die before the content manager and the web view.
    g_signal_handlers_disconnect_by_data(content.get(), this);
    g_object_set_data(G_OBJECT(webview), bridge_view_key, nullptr);
    g_signal_handlers_disconnect_by_data(webview, this);
    webview = nullptr;
    lane->page_gone(*this, true);
}

// A null view or a view never attached gives null, which serve_lane_request refuses.
BridgeView* bridge_view_of(WebKitWebView* view) {
    return view ? static_cast<BridgeView*>(g_object_get_data(G_OBJECT(view), bridge_view_key)) : nullptr;
}

BridgeAttachment::BridgeAttachment() = default;
BridgeAttachment::BridgeAttachment(std::unique_ptr<BridgeView> view) : m_view(std::move(view)) {}
BridgeAttachment::BridgeAttachment(BridgeAttachment&&) noexcept = default;
BridgeAttachment& BridgeAttachment::operator=(BridgeAttachment&&) noexcept = default;
BridgeAttachment::~BridgeAttachment() = default;

// --- Bridge ---

Bridge::Bridge(AppHandle app, const acl::Authority& authority, const BridgeConfig& limits, CallRoutes routes)
    : m_app(std::move(app)), m_invoke_key(random_token(32)),
      m_page_script(
          bridge_script(page_script_options(m_invoke_key, limits.lane_min_elements, routes.carriages))),
      m_lane(std::make_shared<BytesLane>(authority, limits, std::move(routes.carriages),
                                         [handler = std::move(routes.handler),
                                          find_plugin = std::move(routes.find_plugin)](CommandCall call) {
                                             // The lane owns delivery, so every admitted call,
                                             // whether lane or not, ends in deliver_call with the
                                             // handler and plugin lookup moved into this lambda.
                                             deliver_call(std::move(call), handler, find_plugin);
                                         })) {}

Bridge::~Bridge() = default;

BridgeAttachment Bridge::attach(WebKitWebView* view, std::string window_label, std::string webview_label) {
    // The side object lives on the heap so its address, used below as signal data, stays fixed
    // when the attachment is moved.
    auto side = std::make_unique<BridgeView>();
    side->bridge = this;
    side->lane = m_lane.get();
    side->label = std::move(window_label);
    side->webview_label = std::move(webview_label);
    side->webview = view;
    side->content.reset(
        WEBKIT_USER_CONTENT_MANAGER(g_object_ref(webkit_web_view_get_user_content_manager(view))));

    // The top frame only: frames inside the page get no bridge.
    UserScriptPtr script(webkit_user_script_new(m_page_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr,
                                                nullptr));
    // Injected at document start so the page half takes its references before any page script
    // runs.
    webkit_user_content_manager_add_script(side->content.get(), script.get());
    webkit_user_content_manager_register_script_message_handler_with_reply(side->content.get(),
                                                                           bridge_channel, nullptr);

    BridgeView* raw = side.get();
    g_signal_connect(side->content.get(),
                     (std::string("script-message-with-reply-received::") + bridge_channel).c_str(),
                     G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* message,
                                    WebKitScriptMessageReply* reply, BridgeView* from) noexcept -> gboolean {
                         // Returning TRUE tells WebKit a reply will be given; receive() answers,
                         // now or later.
                         guard_callback([&] { from->bridge->receive(*from, message, reply); });
                         return TRUE;
                     }),
                     raw);
    // The lane's requests name no window: the web view leads them to its side.
    g_object_set_data(G_OBJECT(view), bridge_view_key, raw);
    g_signal_connect(view, "load-changed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, BridgeView* from) noexcept {
                         guard_callback([&] {
                             // On a commit the old page's lane calls and held replies are dropped
                             // and the view gets a new line with a new serial, so late answers
                             // meant for the old page are discarded.
                             if (event == WEBKIT_LOAD_COMMITTED) from->lane->page_gone(*from, false);
                         });
                     }),
                     raw);
    // While the web view is still there: it may be gone by the time the attachment is.
    g_signal_connect(view, "destroy", G_CALLBACK(+[](GtkWidget*, BridgeView* from) noexcept {
                         guard_callback([&] { from->detach(); });
                     }),
                     raw);
    return BridgeAttachment(std::move(side));
}

bool Bridge::serves(std::string_view path) {
    // Lane requests are recognised by their path prefix alone; serve() then finds the view from
    // the request.
    return path.starts_with(protocol::lane_path);
}

void Bridge::serve(WebKitURISchemeRequest* request) {
    serve_lane_request(request);
}

void Bridge::receive(const BridgeView& from, JSCValue* message, WebKitScriptMessageReply* reply) {
    // The raw message text, from which message_key picks the key without a full parse.
    Result<GBytesPtr> posted = message_text(message);
    std::string_view text = posted ? bytes_view(posted->get()) : std::string_view();
    // The key is checked before anything else is read: a message without it reaches neither the
    // access check nor a handler.
    if (!posted || !invoke_key_matches(m_invoke_key, message_key(text))) {
        // Every failure to show the key gets the same error, whether the text was unreadable or
        // the key was wrong.
        webkit_script_message_reply_return_error_message(reply,
                                                         "the call does not carry this run's invoke key");
        return;
    }
    // Parsed only after the key matched; the parse error text goes back to the page.
    Result<BridgeMessage> read = parse_message(text);
    posted->reset(); // the call has its own copy; a large page text need not wait for the reply
    if (!read) {
        webkit_script_message_reply_return_error_message(reply, read.error().c_str());
        return;
    }
    BridgeMessage& body = *read;
    // The view's URL at the moment of the call. A view with no URI gives an empty page URL, which
    // is_embedded_page rejects.
    const char* uri = webkit_web_view_get_uri(from.webview);
    std::string page_url = uri ? uri : "";
    acl::Caller caller{from.label, from.webview_label, page_url, is_embedded_page(page_url)};
    InvokeMessage invoke{WebViewRef(m_app, from.label, from.webview_label, std::move(page_url)),
                         std::move(body.command), std::move(body.payload), std::move(body.headers)};
    // body.lane is the message's lane field, if any, and the answer travels through this message's
    // script reply.
    m_lane->receive(from, std::move(invoke), body.lane, caller,
                    script_frame_sender(reply, jsc_value_get_context(message)));
}

} // namespace teskan::framework
