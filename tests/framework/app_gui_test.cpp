/*
 * Drives a running application to check plugin registration, the setup hook, how the event loop
 * ends and what code it returns, and state kept by type. Each test calls start(), optionally with
 * a builder hook, before using app. A plugin registered after a window opens reaches only windows
 * opened later. Scripts run in a window return JSON text, which the tests compare directly.
 */
#include "gui_app.h"

#include <thread>

namespace teskan::framework::testing {
namespace {

using AppTest = GuiTest;

WindowDescription labelled(std::string label) {
    WindowDescription description;
    description.label = std::move(label);
    return description;
}

// The tiny plugin of these tests: one command, a page script, and a setup that may be told to fail.
Plugin echo_plugin(std::string* seen_settings, bool fail = false) {
    Plugin plugin;
    plugin.name = "echo";
    // The handler returns false for any other command, leaving it unclaimed. For "say" it resolves
    // with "said " followed by the payload's data, so payload {n: 1} yields "said {\"n\":1}".
    plugin.commands = [](CommandCall call) {
        if (call.message.command != "say") return false;
        call.reply.resolve_text("said " + call.message.payload.data);
        return true;
    };
    plugin.page_script = "window.echoPlugin = 'ready';";
    // The dump is copied out before the fail flag is checked, so even a failing setup reports the
    // settings it was given.
    plugin.setup = [seen_settings, fail](App&, const acl::Json& settings) -> Result<void> {
        if (seen_settings) *seen_settings = settings.dump();
        if (fail) return Err(std::string("no echo device"));
        return {};
    };
    return plugin;
}

TEST_F(AppTest, PluginCommandsAndPageScriptReachWindowsCreatedAfterIt) {
    config.plugins["echo"] = acl::Json{{"volume", 3}};
    start();
    Window& before = open("early", WindowPage::app("index.html"));
    std::string settings;
    // Registering runs setup with the plugin's configuration section, which the dump shows in
    // compact JSON.
    ASSERT_TRUE(app->register_plugin(echo_plugin(&settings)));
    EXPECT_EQ(settings, R"({"volume":3})");
    Window& after = open("main", WindowPage::app("index.html"));

    EXPECT_EQ(run_script(before, "return typeof window.echoPlugin;").json, R"("undefined")");
    EXPECT_EQ(run_script(after, "return window.echoPlugin;").json, R"("ready")");
    // The script's result lists the success flag and then the reply text.
    EXPECT_EQ(run_script(after, invoke_script("plugin:echo|say", "{n: 1}")).json,
              R"([true,"said {\"n\":1}"])");
    EXPECT_TRUE(calls.empty()); // the application's handler never saw it

    // Passing nullptr means this second plugin records no settings; the name clash alone is the
    // expected error.
    Result<void> again = app->register_plugin(echo_plugin(nullptr));
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), "a plugin named `echo` is already registered");
}

TEST_F(AppTest, PluginWhoseSetupFailsStaysOut) {
    start();
    std::string settings;
    Result<void> registered = app->register_plugin(echo_plugin(&settings, true));
    ASSERT_FALSE(registered);
    EXPECT_EQ(registered.error(), "no echo device");
    EXPECT_EQ(settings, "null"); // no section of its own in the configuration
    Window& window = open("main", WindowPage::app("index.html"));
    EXPECT_EQ(run_script(window, "return typeof window.echoPlugin;").json, R"("undefined")");
    // The failed plugin's command is unknown to the page, not merely refused.
    EXPECT_EQ(run_script(window, invoke_script("plugin:echo|say")).json,
              R"([false,"Command plugin:echo|say not found",false])");
}

// The hook sees no window yet and creates main. A worker thread asks the loop to exit, and
// run_return hands back that code, 3, after running the hook once.
TEST_F(AppTest, SetupHookRunsOnceBeforeAnyWindowAndTheExitCodeComesBack) {
    int runs = 0;
    bool had_windows = true;
    start([&](AppBuilder& builder) {
        builder.setup([&](App& running) -> Result<void> {
            ++runs;
            had_windows = running.window("main") != nullptr;
            Result<Window*> made = running.create_window(labelled("main"));
            if (!made) return Err(made.error());
            // From another thread, as a task that finishes elsewhere would.
            workers.emplace_back([handle = running.handle()] { handle.exit(3); });
            return {};
        });
    });
    EXPECT_EQ(app->run_return(), 3);
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(had_windows);
    EXPECT_NE(app->window("main"), nullptr);
}

// Closing the only window inside setup ends the loop with code 0 and leaves no window named main.
TEST_F(AppTest, ClosingTheLastWindowEndsTheLoopWithCodeZero) {
    start([&](AppBuilder& builder) {
        builder.setup([](App& running) -> Result<void> {
            Result<Window*> made = running.create_window(labelled("main"));
            if (!made) return Err(made.error());
            (*made)->close();
            return {};
        });
    });
    EXPECT_EQ(app->run_return(), 0);
    EXPECT_EQ(app->window("main"), nullptr);
}

// State is registered by value at build time and looked up by type; an unregistered type gives
// nullptr. The increment on another thread is joined before the read, so 42 is seen.
TEST_F(AppTest, ManagedStateIsFoundByTypeFromAnyHandle) {
    struct Counter {
        int value;
    };
    start([](AppBuilder& builder) { builder.manage(Counter{41}); });
    AppHandle handle = app->handle();
    std::thread([handle] { ++handle.state<Counter>()->value; }).join();
    EXPECT_EQ(app->state<Counter>()->value, 42);
    EXPECT_EQ(app->state<std::string>(), nullptr);
}

TEST(AppDeathTest, SetupHookErrorIsFatal) {
    // The threadsafe style runs the death test in a fresh run of the test binary.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto run_failing_setup = [] {
        AppBuilder builder;
        builder.setup([](App&) -> Result<void> { return Err(std::string("no main window")); });
        Result<App> built = builder.build(Configuration{});
        // A failed build exits with 2, not 101, so it cannot pass as the expected outcome; a setup
        // error must end the process with 101 and that message.
        if (!built) std::exit(2);
        built->run();
    };
    EXPECT_EXIT(run_failing_setup(), ::testing::ExitedWithCode(101),
                "failed to set up the application: no main window");
}

} // namespace
} // namespace teskan::framework::testing
