#pragma once
// A native window holding one web view.

#include <functional>
#include <memory>
#include <optional>
#include <string>

typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;

namespace teskan::url {
class Url;
}

namespace teskan::framework {

// Logical pixels.
struct LogicalSize {
    double width = 0;
    double height = 0;
};

// What a window shows first: a page of the embedded table, or an external address.
struct WindowPage {
    enum Kind { App, External } kind = App;
    // App: a path in the embedded table, with or without its leading "/" ("index.html").
    // External: an absolute URL.
    std::string location;

    static WindowPage app(std::string path) { return {App, std::move(path)}; }
    static WindowPage external(std::string url) { return {External, std::move(url)}; }
    // The address the web view loads.
    std::string url() const;
};

// Asked before every navigation in the web view, the first load included; false makes the web
// engine ignore the request, which then never leaves it. Frames inside the page are asked about as
// well: WebKitGTK puts their navigations to the same decision and does not say which frame it is
// for. An address that does not parse is refused without asking.
using NavigationHandler = std::function<bool(const url::Url&)>;

struct WindowDescription {
    std::string label;
    std::string webview_label; // empty: the window's label
    WindowPage page = WindowPage::app("index.html");
    std::string title;
    std::optional<LogicalSize> inner_size;     // none: 800 by 600
    std::optional<LogicalSize> min_inner_size; // none: no minimum
    bool resizable = true;
    NavigationHandler navigation_handler; // empty: every navigation is allowed
};

struct WindowParts; // the GTK side, defined where windows are made

// Owned by the application and used on the main thread only. It lives until the window is closed
// or the application ends.
class Window {
  public:
    explicit Window(std::unique_ptr<WindowParts> parts);
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    const std::string& label() const;
    const std::string& webview_label() const;
    GtkWindow* gtk_window() const;
    WebKitWebView* webview() const;
    // The top frame's current address; empty before the first load.
    std::string url() const;

    void close();

  private:
    std::unique_ptr<WindowParts> m_parts;
};

} // namespace teskan::framework
