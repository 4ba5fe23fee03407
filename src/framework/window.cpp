/*
 * Builds a GTK top-level window holding a WebKit web view on the application's shared web context,
 * and hands it to a Window. make_window fills a heap-allocated WindowParts with labels, the
 * navigation handler and a content manager. It attaches the bridge, adds the page scripts, sizes
 * the window and connects signals whose user data is the parts pointer; that pointer stays valid
 * once the unique_ptr moves into Window. The "destroy" handler sets the destroyed flag, and
 * Window's destructor and methods check that flag before touching GTK objects.
 */
#include "framework/window.h"

#include "framework/app_internal.h"
#include "framework/main_thread.h"
#include "framework/private_scheme.h"
#include "framework/webkit_ptr.h"
#include "url/url.h"

#include <cmath>

namespace teskan::framework {
namespace {

int to_pixels(double logical) {
    // Negative sizes clamp to 0, and lround rounds half away from zero, so 799.5 becomes 800.
    return static_cast<int>(std::lround(std::max(0.0, logical)));
}

void add_script(WebKitUserContentManager* content, const std::string& source,
                WebKitUserContentInjectedFrames frames) {
    // Injected at document start, so these scripts run before the page's own scripts. This
    // function's reference is dropped when script goes out of scope.
    UserScriptPtr script(webkit_user_script_new(
        source.c_str(), frames, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
    webkit_user_content_manager_add_script(content, script.get());
}

// Navigations go to the handler; new windows are refused outright.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          WindowParts* parts) {
    // Returning TRUE means the decision was taken here; FALSE leaves it to WebKit's default
    // handling.
    switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
        webkit_policy_decision_ignore(decision);
        return TRUE;
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
        // Without a navigation handler, WebKit decides.
        if (!parts->navigation) return FALSE;
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
            WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        // A missing URI is parsed as empty text; a URI that fails to parse, or one the handler
        // rejects, is ignored.
        Result<url::Url, url::ParseError> candidate = url::Url::parse(uri ? uri : "");
        if (candidate && parts->navigation(*candidate)) {
            webkit_policy_decision_use(decision);
        } else {
            webkit_policy_decision_ignore(decision);
        }
        return TRUE;
    }
    default:
        return FALSE;
    }
}

// The application's page scripts, after the bridge's page half that they use.
void add_page_scripts(WebKitUserContentManager* content, const AppMainThread& main_thread) {
    // Plugin scripts go to the top frame only, in list order. The prototype freeze is added after
    // them in all frames, so the plugin scripts are registered first.
    for (const std::string& script : main_thread.plugin_scripts) {
        add_script(content, script, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME);
    }
    if (main_thread.shared->config.security.freeze_prototype) {
        add_script(content, "Object.freeze(Object.prototype);", WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES);
    }
}

} // namespace

std::string WindowPage::url() const {
    if (kind == External) return location;
    std::string_view path = location;
    while (path.starts_with('/'))
        path.remove_prefix(1);
    return std::string(private_scheme_origin) + "/" + std::string(path);
}

Window::Window(std::unique_ptr<WindowParts> parts) : m_parts(std::move(parts)) {}

Window::~Window() {
    WindowParts& parts = *m_parts;
    // Detach first: the handlers point at parts, which dies with this object, and destroying the
    // window would otherwise call back into an application that is being torn down.
    parts.bridge = BridgeAttachment();
    // Once GTK has destroyed the window, the widgets are gone, so nothing more is disconnected or
    // destroyed.
    if (parts.destroyed) return;
    // Disconnecting first keeps the "destroy" handler from reaching parts and the main thread
    // while the window is being destroyed.
    g_signal_handlers_disconnect_by_data(parts.webview, &parts);
    g_signal_handlers_disconnect_by_data(parts.window, &parts);
    parts.destroyed = true;
    gtk_widget_destroy(GTK_WIDGET(parts.window));
}

const std::string& Window::label() const {
    return m_parts->label;
}
const std::string& Window::webview_label() const {
    return m_parts->webview_label;
}
GtkWindow* Window::gtk_window() const {
    return m_parts->window;
}
WebKitWebView* Window::webview() const {
    return m_parts->webview;
}

std::string Window::url() const {
    // After destruction the web view pointer must not be used, so the result is "".
    const char* uri = m_parts->destroyed ? nullptr : webkit_web_view_get_uri(m_parts->webview);
    return uri ? uri : "";
}

void Window::close() {
    // Does nothing once the window is destroyed.
    if (!m_parts->destroyed) gtk_window_close(m_parts->window);
}

Result<std::unique_ptr<Window>> make_window(AppMainThread& main_thread, WindowDescription description) {
    auto parts = std::make_unique<WindowParts>();
    parts->main_thread = &main_thread;
    parts->label = description.label;
    // An empty web view label falls back to the window label.
    parts->webview_label = description.webview_label.empty() ? description.label : description.webview_label;
    parts->navigation = std::move(description.navigation_handler);
    parts->content.reset(webkit_user_content_manager_new());

    GtkWidget* view =
        GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", main_thread.web_context.get(),
                                "user-content-manager", parts->content.get(), nullptr));
    if (!view) return Err(std::string("the web view cannot be created"));
    parts->webview = WEBKIT_WEB_VIEW(view);
    // The bridge is attached before the page scripts are added, because those scripts use the
    // bridge's page half.
    parts->bridge = main_thread.bridge->attach(parts->webview, parts->label, parts->webview_label);
    add_page_scripts(parts->content.get(), main_thread);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    parts->window = GTK_WINDOW(window);
    gtk_window_set_title(parts->window, description.title.c_str());
    // Without an inner size the window defaults to 800 by 600 logical pixels.
    LogicalSize size = description.inner_size.value_or(LogicalSize{800, 600});
    gtk_window_set_default_size(parts->window, to_pixels(size.width), to_pixels(size.height));
    if (description.min_inner_size) {
        // On the web view, so that the minimum is the inner size whatever the decorations add.
        gtk_widget_set_size_request(view, to_pixels(description.min_inner_size->width),
                                    to_pixels(description.min_inner_size->height));
    }
    gtk_window_set_resizable(parts->window, description.resizable);
    if (main_thread.default_icon) gtk_window_set_icon(parts->window, main_thread.default_icon.get());
    gtk_container_add(GTK_CONTAINER(window), view);

    // The raw pointer stays valid after parts moves into the Window, because WindowParts lives on
    // the heap.
    WindowParts* raw = parts.get();
    g_signal_connect(view, "decide-policy",
                     G_CALLBACK(+[](WebKitWebView* web_view, WebKitPolicyDecision* decision,
                                    WebKitPolicyDecisionType type, WindowParts* from) noexcept -> gboolean {
                         gboolean handled = FALSE;
                         // handled stays FALSE unless the guarded call completes, and FALSE leaves
                         // the decision to WebKit.
                         guard_callback([&] { handled = on_decide_policy(web_view, decision, type, from); });
                         return handled;
                     }),
                     raw);
    // Pages may not open windows: window.open() yields null.
    g_signal_connect(view, "create",
                     G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*,
                                    WindowParts*) noexcept -> GtkWidget* { return nullptr; }),
                     raw);
    g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, WindowParts* from) noexcept {
                         guard_callback([&] {
                             // The flag is set first, so that later calls on the Window skip the
                             // destroyed widgets; then the main thread is told this label's window
                             // is gone.
                             from->destroyed = true;
                             from->main_thread->window_destroyed(from->label);
                         });
                     }),
                     raw);

    // The page is loaded before the window is shown, once the handlers and scripts are in place.
    webkit_web_view_load_uri(parts->webview, description.page.url().c_str());
    gtk_widget_show_all(window);
    return std::make_unique<Window>(std::move(parts));
}

} // namespace teskan::framework
