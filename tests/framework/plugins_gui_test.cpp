// The three plugins in a real window: pages reach them through the bridge and the access rules, their
// page scripts run, and the GTK dialogs answer.

#include "framework/acl/acl.h"
#include "framework/app.h"
#include "framework/gobject_ptr.h"
#include "framework/plugins/dialog_plugin.h"
#include "framework/plugins/fs_plugin.h"
#include "framework/plugins/notification_plugin.h"
#include "gui_fixture.h"
#include "plugins_fake_presenter.h"
#include "plugins_test_support.h"
#include "session_bus.h"
#include "test_assets.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>

namespace teskan::framework::plugins {
namespace {

using testing::quoted;

// Builds a plugin manifest with one permission per identifier, each allowing exactly the listed
// commands.
acl::Manifest
plugin_manifest(std::initializer_list<std::pair<std::string, std::vector<std::string>>> permissions) {
    acl::Manifest manifest;
    for (const auto& [identifier, commands] : permissions) {
        acl::Permission permission;
        permission.identifier = identifier;
        permission.commands_allow = commands;
        manifest.permissions.emplace(identifier, std::move(permission));
    }
    return manifest;
}

// Records rejections nobody handled, from before any page script of the plugins could cause one.
const std::string page = R"(<!doctype html><html><head><title>page</title>
<script>window.unhandled = []; addEventListener("unhandledrejection", (e) => unhandled.push(String(e.reason)));</script>
</head><body>page</body></html>)";

// Builds an application whose single capability grants every plugin permission to the window
// labelled "main" only, so windows opened with any other label get no plugin command through the
// access rules. Of the fs commands, the grant holds write_file, open and write.
class PluginsGuiTest : public ::testing::Test {
  protected:
    PluginsGuiTest() {
        auto assets = std::make_shared<testing::TestAssets>();
        assets->page("/index.html", page);
        Configuration config;
        config.product_name = "Test";
        config.security.freeze_prototype = true;
        config.assets = assets;
        // The application's own manifest is empty.
        config.manifests.emplace(std::string(acl::app_manifest_key), acl::Manifest{});
        config.manifests.emplace("dialog",
                                 plugin_manifest({{"allow-message", {"message"}}, {"allow-save", {"save"}}}));
        config.manifests.emplace("fs",
                                 plugin_manifest({{"allow-write-file", {"write_file", "open", "write"}}}));
        config.manifests.emplace("notification",
                                 plugin_manifest({{"allow-is-permission-granted", {"is_permission_granted"}},
                                                  {"allow-request-permission", {"request_permission"}},
                                                  {"allow-notify", {"notify"}}}));
        acl::Capability capability;
        capability.identifier = "plugins";
        capability.windows = {"main"};
        capability.permissions = {"dialog:allow-message",
                                  "dialog:allow-save",
                                  "fs:allow-write-file",
                                  "notification:allow-is-permission-granted",
                                  "notification:allow-request-permission",
                                  "notification:allow-notify"};
        // A failed resolution is recorded, and the app is then built without these grants.
        Result<acl::ResolvedGrants> grants = acl::resolve(config.manifests, {capability});
        EXPECT_TRUE(grants) << grants.error();
        if (grants) config.grants = std::move(grants).value();
        Result<App> built = AppBuilder().build(std::move(config));
        // The fixture cannot go on without an app, so the failure is reported before aborting.
        if (!built) {
            ADD_FAILURE() << built.error();
            std::abort();
        }
        app.emplace(std::move(built).value());
        // The bus comes up only here, after the build, as the field's comment requires.
        bus.emplace();
        // The dialog and fs plugins share the scope: the save test writes the picked path with no
        // allow_file call, so the pick alone makes it writable.
        for (Plugin plugin : {notification_plugin(), dialog_plugin(scope, presenter), fs_plugin(scope)}) {
            std::string name = plugin.name;
            Result<void> registered = app->register_plugin(std::move(plugin));
            EXPECT_TRUE(registered) << name << ": " << registered.error();
        }
    }

    // Opens a window showing index.html and waits until it has loaded; a window that cannot be
    // created aborts, since callers need a reference to it.
    Window& open(const std::string& label) {
        WindowDescription description;
        description.label = label;
        description.title = "plugins";
        Result<Window*> window = app->create_window(std::move(description));
        if (!window) {
            ADD_FAILURE() << window.error();
            std::abort();
        }
        EXPECT_TRUE(testing::wait_loaded(**window, WindowPage::app("index.html").url()));
        return **window;
    }

    // The settled outcome of a promise, as [true, value] or [false, reason].
    static std::string settle(const std::string& expression) {
        // For example, a promise rejected with "x" settles as [false,"x"], and one resolved with
        // null as [true,null].
        return "return await (" + expression + ").then((v) => [true, v], (e) => [false, e]);";
    }

    // Returns the script's result as JSON text; a script that fails is recorded as a test failure.
    std::string run(Window& window, const std::string& body) {
        testing::ScriptResult result = testing::run_script(window, body);
        EXPECT_TRUE(result.ok) << result.json;
        return result.json;
    }

    // The rejections the page left unhandled so far. The engine reports them in order, some time after
    // they happen: one left unhandled on purpose marks the point up to which the list is complete.
    std::string unhandled_rejections(Window& window) {
        run(window, "Promise.reject('marker'); return true;");
        EXPECT_TRUE(testing::wait_script_true(window, "return unhandled.includes('marker');"));
        return run(window, "return unhandled.filter((reason) => reason !== 'marker');");
    }

    // A session bus without a notification service, brought up once the application is built (so
    // that only the plugin uses it): the plugin starts, and a notification fails.
    std::optional<testing::PrivateSessionBus> bus;
    testing::ScopedEnv no_runtime{"XDG_RUNTIME_DIR", nullptr};
    testing::TempDir dir;
    std::shared_ptr<FsScope> scope = std::make_shared<FsScope>();
    // Handed to the dialog plugin, so tests queue its answers and read the boxes and parents it
    // was given.
    std::shared_ptr<testing::FakePresenter> presenter = std::make_shared<testing::FakePresenter>();
    // Declared last so that it is destroyed first, before the presenter, the scope and the bus it
    // may still use.
    std::optional<App> app;
};

// The same call is refused and then, once the scope holds the path, succeeds; the bytes form then
// replaces the contents.
TEST_F(PluginsGuiTest, APageWritesAFileOnlyOnceTheScopeHoldsIt) {
    Window& window = open("main");
    const std::string path = dir / "from page.txt";
    const std::string call = settle(
        "window.__TESKAN__.invoke('plugin:fs|write_file', {path: " + quoted(path) + ", data: [111, 107]})");
    EXPECT_EQ(run(window, call),
              "[false," + quoted("forbidden path: " + path + " is not inside the fs plugin's scope") + "]");
    EXPECT_FALSE(std::filesystem::exists(path));

    ASSERT_TRUE(scope->allow_file(path));
    EXPECT_EQ(run(window, call), "[true,null]");
    EXPECT_EQ(testing::read_file(path), "ok");

    // The bytes form, as a page sends a typed array.
    EXPECT_EQ(
        run(window,
            settle("window.__TESKAN__.invoke('plugin:fs|write_file', new TextEncoder().encode('bytes'), "
                   "{headers: {path: encodeURIComponent(" +
                   quoted(path) + ")}})")),
        "[true,null]");
    EXPECT_EQ(testing::read_file(path), "bytes");
}

TEST_F(PluginsGuiTest, ThePathPickedInTheSaveDialogCanBeWritten) {
    Window& window = open("main");
    const std::string chosen = dir / "export.csv";
    // The fake answers the next file dialog with this path, as if the user had picked it.
    presenter->choices.push_back(std::vector<std::string>{chosen});
    std::string body = R"(
      const invoke = window.__TESKAN__.invoke;
      const path = await invoke("plugin:dialog|save", {defaultPath: "export.csv"});
      await invoke("plugin:fs|write_file", {path, data: Array.from(new TextEncoder().encode("a;b\n"))});
      return path;)";
    EXPECT_EQ(run(window, body), quoted(chosen));
    EXPECT_EQ(testing::read_file(chosen), "a;b\n");
    ASSERT_EQ(presenter->parents.size(), 1u);
    EXPECT_EQ(presenter->parents[0], window.gtk_window()) << "the dialog belongs to the calling window";
}

// alert returns undefined at once while the box arrives later, hence the pump. The box's title is
// the product name, and its only button is OK.
TEST_F(PluginsGuiTest, AlertGoesToTheMessageBoxAndIsSilentWhereNotGranted) {
    Window& main = open("main");
    EXPECT_EQ(run(main, "alert('Saved 3 entries'); return typeof alert('second');"), "\"undefined\"");
    ASSERT_TRUE(testing::pump_until([&] { return presenter->boxes.size() == 2; }));
    EXPECT_EQ(presenter->boxes[0].message, "Saved 3 entries");
    EXPECT_EQ(presenter->boxes[0].buttons, MessageButtons::Ok);
    EXPECT_EQ(presenter->boxes[0].title, "Test");

    // "other" holds no grants: its alert must show nothing and leave no unhandled rejection
    // behind.
    Window& other = open("other");
    // The refused call behind alert() is answered before this later one, which is refused too.
    std::string body =
        "alert('not here');" + settle("window.__TESKAN__.invoke('plugin:dialog|message', {message: 'x'})");
    EXPECT_EQ(run(other, body), "[false,\"Command plugin:dialog|message not allowed by ACL\"]");
    EXPECT_EQ(unhandled_rejections(other), "[]");
    // Still two: nothing from the ungranted window reached the presenter.
    EXPECT_EQ(presenter->boxes.size(), 2u);
}

TEST_F(PluginsGuiTest, NotificationPermissionFollowsTheGrant) {
    Window& main = open("main");
    // Waited for, since the permission is known only once the page's own call has been answered.
    EXPECT_TRUE(testing::wait_script_true(main, "return Notification.permission === 'granted';"));
    EXPECT_EQ(run(main, "return await Notification.requestPermission();"), "\"granted\"");
    // No notification service on the bus: the notification reports an error event rather than failing
    // silently.
    EXPECT_EQ(run(main, R"(
      const n = new Notification("Sync", {body: "done"});
      return await new Promise((resolve) => {
        n.onshow = () => resolve("show");
        n.onerror = () => resolve("error");
      });)"),
              "\"error\"");

    Window& other = open("other");
    // Once a later refused call has come back, the one made at load has been answered too.
    EXPECT_EQ(run(other, settle("window.__TESKAN__.invoke('plugin:notification|is_permission_granted')")),
              "[false,\"Command plugin:notification|is_permission_granted not allowed by ACL\"]");
    // Without the grant the permission stays "default", and asking for it is answered "denied".
    EXPECT_EQ(run(other, "return Notification.permission;"), "\"default\"");
    EXPECT_EQ(run(other, "return await Notification.requestPermission();"), "\"denied\"");
    EXPECT_EQ(unhandled_rejections(other), "[]");
}

// The real GTK presenter: each dialog answers through its callback once the user responds.
GtkWindow* find_toplevel(GType type) {
    // Returns the last visible toplevel of the type in the list, or null when there is none;
    // GListPtr frees the list.
    testing::GListPtr windows(gtk_window_list_toplevels());
    GtkWindow* found = nullptr;
    for (GList* item = windows.get(); item; item = item->next) {
        if (G_TYPE_CHECK_INSTANCE_TYPE(item->data, type) && gtk_widget_get_visible(GTK_WIDGET(item->data))) {
            found = GTK_WINDOW(item->data);
        }
    }
    return found;
}

// Each case shows a box, checks its title and its parent, presses a button and then waits for the
// dialog to go, so the next case cannot find the old dialog. Closing the window counts as not
// accepted.
TEST_F(PluginsGuiTest, GtkMessageBoxesAnswerWithTheButtonPressed) {
    Window& window = open("main");
    std::shared_ptr<DialogPresenter> gtk = gtk_dialog_presenter();
    struct Case {
        MessageButtons buttons;
        int response;
        bool accepted;
    };
    const Case cases[] = {
        {MessageButtons::YesNo, GTK_RESPONSE_YES, true},
        {MessageButtons::YesNo, GTK_RESPONSE_NO, false},
        {MessageButtons::OkCancel, GTK_RESPONSE_OK, true},
        {MessageButtons::OkCancel, GTK_RESPONSE_CANCEL, false},
        {MessageButtons::Ok, GTK_RESPONSE_DELETE_EVENT, false},
    };
    for (const Case& c : cases) {
        std::optional<bool> answer;
        MessageBox box;
        box.title = "Question";
        box.message = "Delete the entry?";
        box.buttons = c.buttons;
        gtk->show_message(window.gtk_window(), box, [&](bool accepted) { answer = accepted; });
        GtkWindow* shown = nullptr;
        ASSERT_TRUE(
            testing::pump_until([&] { return (shown = find_toplevel(GTK_TYPE_MESSAGE_DIALOG)) != nullptr; }));
        EXPECT_STREQ(gtk_window_get_title(shown), "Question");
        EXPECT_EQ(gtk_window_get_transient_for(shown), window.gtk_window());
        EXPECT_FALSE(answer) << "no answer before the user responds";
        // Emits the dialog's response as if the user had pressed the button.
        gtk_dialog_response(GTK_DIALOG(shown), c.response);
        ASSERT_TRUE(testing::pump_until([&] { return answer.has_value(); }));
        EXPECT_EQ(*answer, c.accepted) << c.response;
        ASSERT_TRUE(testing::pump_until([&] { return find_toplevel(GTK_TYPE_MESSAGE_DIALOG) == nullptr; }));
    }
}

// Accepting answers the default path, while cancelling answers success with an empty list rather
// than an error.
TEST_F(PluginsGuiTest, GtkSaveDialogAnswersThePathOrNothing) {
    Window& window = open("main");
    std::shared_ptr<DialogPresenter> gtk = gtk_dialog_presenter();
    for (int response : {GTK_RESPONSE_ACCEPT, GTK_RESPONSE_CANCEL}) {
        std::optional<Result<std::vector<std::string>>> answer;
        FileDialog request;
        request.mode = FileDialog::Save;
        request.default_path = dir / "report.csv";
        request.filters = {{"CSV", {"csv"}}};
        gtk->choose_files(window.gtk_window(), request,
                          [&](Result<std::vector<std::string>> chosen) { answer = std::move(chosen); });
        GtkWindow* shown = nullptr;
        ASSERT_TRUE(testing::pump_until(
            [&] { return (shown = find_toplevel(GTK_TYPE_FILE_CHOOSER_DIALOG)) != nullptr; }));
        // The chooser loads the starting folder in the background; a user can only accept after that.
        ASSERT_TRUE(testing::pump_until([&] {
            GCharPtr filename(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(shown)));
            return filename != nullptr;
        }));
        gtk_dialog_response(GTK_DIALOG(shown), response);
        ASSERT_TRUE(testing::pump_until([&] { return answer.has_value(); }));
        ASSERT_TRUE(*answer) << answer->error();
        if (response == GTK_RESPONSE_ACCEPT) {
            EXPECT_EQ(**answer, std::vector<std::string>{dir / "report.csv"});
        } else {
            EXPECT_TRUE((*answer)->empty());
        }
        ASSERT_TRUE(
            testing::pump_until([&] { return find_toplevel(GTK_TYPE_FILE_CHOOSER_DIALOG) == nullptr; }));
    }
}

// A file dialog that gets no response goes when its window or the presenter goes: it answers as
// cancelled and is freed, instead of staying on screen with nobody to answer.
TEST_F(PluginsGuiTest, GtkFileDialogWithoutAResponseGoesWithItsWindowOrThePresenter) {
    // In one pass the dialog's parent window is destroyed; in the other the dialog has no parent
    // and the presenter is dropped instead.
    enum class Gone { Window, Presenter };
    for (Gone gone : {Gone::Window, Gone::Presenter}) {
        Window& window = open(gone == Gone::Window ? "closing" : "staying");
        std::shared_ptr<DialogPresenter> gtk = gtk_dialog_presenter();
        std::optional<Result<std::vector<std::string>>> answer;
        FileDialog request;
        request.mode = FileDialog::Open;
        gtk->choose_files(gone == Gone::Window ? window.gtk_window() : nullptr, request,
                          [&](Result<std::vector<std::string>> chosen) { answer = std::move(chosen); });
        GtkWindow* shown = nullptr;
        ASSERT_TRUE(testing::pump_until(
            [&] { return (shown = find_toplevel(GTK_TYPE_FILE_CHOOSER_DIALOG)) != nullptr; }));
        bool finalized = false;
        // The weak reference fires when the dialog is finalized; the plus turns the captureless
        // lambda into the plain function pointer GObject needs, and the flag outlives the wait
        // below.
        g_object_weak_ref(
            G_OBJECT(shown), +[](gpointer flag, GObject*) { *static_cast<bool*>(flag) = true; }, &finalized);
        if (gone == Gone::Window) {
            gtk_widget_destroy(GTK_WIDGET(window.gtk_window()));
        } else {
            gtk.reset();
        }
        ASSERT_TRUE(testing::pump_until([&] { return finalized && answer.has_value(); }))
            << "finalized: " << finalized << ", answered: " << answer.has_value();
        // Going away must answer with success, not with an error.
        ASSERT_TRUE(*answer) << answer->error();
        EXPECT_TRUE((*answer)->empty()) << "answered as cancelled";
    }
}

} // namespace
} // namespace teskan::framework::plugins
