/*
 * GUI tests of application windows, built on the GuiTest fixture, with a local HttpServer for
 * pages served from outside the app. They check that window and web view labels stay unique until
 * their window closes, and that a navigation handler is asked about every load, the first
 * included, and can block one. They also check that new-window requests add no toplevel, that
 * size, title and default icon reach GTK, and that Object.prototype is frozen in app pages, hosted
 * pages and their frames.
 */
#include "gui_app.h"
#include "url/url.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace teskan::framework::testing {
namespace {

class WindowTest : public GuiTest {
  protected:
    HttpServer server;
};

int toplevel_count() {
    GListPtr list(gtk_window_list_toplevels());
    return static_cast<int>(g_list_length(list.get()));
}

TEST_F(WindowTest, SecondWindowWithALabelInUseIsAnError) {
    start();
    open("main", WindowPage::app("index.html"));
    const int toplevels = toplevel_count(); // GTK keeps toplevels of its own besides ours
    WindowDescription again;
    again.label = "main";
    // Refused before any GTK window is made, as the toplevel count after both refusals confirms.
    Result<Window*> second = app->create_window(again);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), "a window labelled `main` already exists");

    WindowDescription same_webview;
    same_webview.label = "other";
    // A new window label still fails when its web view label clashes, so web view labels are
    // checked on their own.
    same_webview.webview_label = "main";
    Result<Window*> third = app->create_window(same_webview);
    ASSERT_FALSE(third);
    EXPECT_EQ(third.error(), "a web view labelled `main` already exists");
    EXPECT_EQ(toplevel_count(), toplevels);

    // Once closed, the label is free again.
    app->window("main")->close();
    // Closing finishes on the main loop, so the label is free only once app no longer finds the
    // window.
    ASSERT_TRUE(pump_until([&] { return app->window("main") == nullptr; }));
    EXPECT_TRUE(app->create_window(again));
}

// The handler records every URL it is asked about and blocks only /blocked.html.
TEST_F(WindowTest, NavigationHandlerDecidesAndFalseBlocks) {
    for (const char* path : {"/start.html", "/blocked.html", "/allowed.html"})
        server.page(path, "<p>page</p>");
    start();
    std::vector<std::string> asked;
    Window& window =
        open("main", WindowPage::external(server.url("/start.html")), [&](const url::Url& candidate) {
            asked.push_back(candidate.href());
            return candidate.path() != "/blocked.html";
        });
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked.front(), server.url("/start.html")); // the first load is asked too

    run_script(window, "location.href = '/blocked.html';");
    // Waits until the handler has been asked about the blocked page. The allowed load after it
    // shows that the window still navigates.
    ASSERT_TRUE(pump_until([&] { return asked.back() == server.url("/blocked.html"); }));
    run_script(window, "location.href = '/allowed.html';");
    ASSERT_TRUE(wait_loaded(window, server.url("/allowed.html")));
    // The engine never asked the server for the refused page.
    EXPECT_FALSE(server.was_requested("/blocked.html"));
    EXPECT_TRUE(server.was_requested("/allowed.html"));
}

TEST_F(WindowTest, NewWindowRequestsAreRefused) {
    server.page("/start.html", "<a id='away' href='/popup.html' target='_blank'>away</a>");
    server.page("/popup.html", "<p>popup</p>");
    start();
    Window& window = open("main", WindowPage::external(server.url("/start.html")));
    const int toplevels = toplevel_count();
    // Covers both ways a page asks for a new window: window.open must return null, and the _blank
    // link click must open nothing.
    ScriptResult opened = run_script(window, "const w = window.open('/popup.html', '_blank');"
                                             "document.getElementById('away').click();"
                                             "return w === null;");
    EXPECT_EQ(opened.json, "true");
    // Still the one window, on its own page.
    EXPECT_EQ(toplevel_count(), toplevels);
    // The link click did not navigate this window either.
    EXPECT_EQ(window.url(), server.url("/start.html"));
}

TEST_F(WindowTest, SizesTitleAndDefaultIcon) {
    // 32 x 32 RGBA pixels at four bytes each, all 0x80, so the icon must come out 32 by 32 with
    // alpha.
    config.default_window_icon = WindowIcon{std::vector<std::uint8_t>(32 * 32 * 4, 0x80), 32, 32};
    start();
    WindowDescription description;
    description.label = "main";
    description.title = "Sized";
    // As the checks below read them, inner_size becomes GTK's default size and min_inner_size
    // becomes the web view's size request.
    description.inner_size = LogicalSize{1440, 900};
    description.min_inner_size = LogicalSize{360, 560};
    description.resizable = true;
    Result<Window*> made = app->create_window(description);
    ASSERT_TRUE(made) << made.error();
    Window& window = **made;
    EXPECT_STREQ(gtk_window_get_title(window.gtk_window()), "Sized");
    EXPECT_TRUE(gtk_window_get_resizable(window.gtk_window()));
    int width = 0, height = 0;
    gtk_window_get_default_size(window.gtk_window(), &width, &height);
    EXPECT_EQ(std::make_pair(width, height), std::make_pair(1440, 900));
    gtk_widget_get_size_request(GTK_WIDGET(window.webview()), &width, &height);
    EXPECT_EQ(std::make_pair(width, height), std::make_pair(360, 560));
    GdkPixbuf* icon = gtk_window_get_icon(window.gtk_window());
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(gdk_pixbuf_get_width(icon), 32);
    EXPECT_EQ(gdk_pixbuf_get_height(icon), 32);
    EXPECT_TRUE(gdk_pixbuf_get_has_alpha(icon));
}

TEST_F(WindowTest, ObjectPrototypeIsFrozenInEveryPageAndFrame) {
    server.page("/hosted.html", "<script>window.early = Object.isFrozen(Object.prototype);</script>"
                                "<iframe srcdoc='<p>inner</p>'></iframe>");
    start();
    struct Case {
        Window* window;
        std::string outcome; // now, as the page's own first script saw it (null: none), in the frame
    };
    // The app page has no iframe, so its frame check falls back to true, and window.early is null
    // because no page script set it. The hosted page's own first script already saw the prototype
    // frozen, so the freezing happens before page scripts run.
    for (const Case& c :
         {Case{&open("main", WindowPage::app("index.html")), "[true,null,true]"},
          Case{&open("hosted", WindowPage::external(server.url("/hosted.html"))), "[true,true,true]"}}) {
        ScriptResult result = run_script(*c.window, "const frame = document.querySelector('iframe');"
                                                    "return [Object.isFrozen(Object.prototype), window.early,"
                                                    " frame ? frame.contentWindow.Object.isFrozen("
                                                    "frame.contentWindow.Object.prototype) : true];");
        EXPECT_EQ(result.json, c.outcome) << c.window->label();
    }
}

} // namespace
} // namespace teskan::framework::testing
