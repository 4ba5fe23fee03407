/*
 * GuiTest builds a real App whose Configuration has the shell policy, one embedded page at
 * /index.html and the manifests of test_manifests. Its handler records every call in calls and
 * answers it by command name. A test calls start() once, optionally adjusting the builder, and
 * then open() for each window; open() uses the app that start() emplaced. test_manifests() and
 * grant() derive permission identifiers from command names in the same way, which is what lets
 * acl::resolve find every permission the capability names. Threads started for from_worker replies
 * are joined when the fixture is destroyed.
 */
#pragma once
// A small application for the window tests: a handful of commands, a grant for the window "main" on
// the embedded pages, and a record of every call that reached the handler.

#include "framework/acl/acl.h"
#include "framework/app.h"
#include "gui_fixture.h"
#include "test_assets.h"

#include <gtest/gtest.h>

#include <optional>
#include <thread>

namespace teskan::framework::testing {

// The configured policy of the shell, as pages are served with it.
inline const std::string shell_policy =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; font-src "
    "'self' data:; connect-src 'self' ipc: http://ipc.localhost https: http://localhost:* http://127.0.0.1:* "
    "http://10.0.2.2:*; worker-src 'self' blob:; object-src 'none'; base-uri 'none'; form-action 'none'; "
    "frame-ancestors 'none'; frame-src 'none'";

// A copy of what the handler saw for one call, taken before it is answered; access_rules is the
// number of entries in call.access.
struct RecordedCall {
    std::string command;
    std::string window_label;
    std::string webview_label;
    std::string page_url;
    ipc::InvokePayload payload;
    Headers headers;
    std::size_t access_rules = 0;
};

// A permission under the given identifier that allows exactly the listed commands.
inline acl::Permission allow(std::string identifier, std::vector<std::string> commands) {
    acl::Permission permission;
    permission.identifier = std::move(identifier);
    permission.commands_allow = std::move(commands);
    return permission;
}

// Commands of the application; "secret" has a permission that nothing grants.
inline const std::vector<std::string> granted_commands = {"ping",        "echo",     "fail", "fail_text",
                                                          "from_worker", "declined", "drop"};

// The identifier is "allow-" plus the command with underscores turned into dashes: "fail_text"
// gives "allow-fail-text". "allow-secret" is defined here but appears in no capability.
inline acl::Manifests test_manifests() {
    acl::Manifests all;
    acl::Manifest app;
    for (std::string command : granted_commands) {
        std::string identifier = "allow-" + command;
        for (char& c : identifier)
            if (c == '_') c = '-';
        app.permissions.emplace(identifier, allow(identifier, {command}));
    }
    app.permissions.emplace("allow-secret", allow("allow-secret", {"secret"}));
    // The app's manifest sits under acl::app_manifest_key; the plugin's sits under "echo", which
    // the capability names as "echo:allow-say".
    all.emplace(std::string(acl::app_manifest_key), std::move(app));
    acl::Manifest echo;
    echo.permissions.emplace("allow-say", allow("allow-say", {"say"}));
    all.emplace("echo", std::move(echo));
    return all;
}

// Every granted command and the plugin's, for the given windows and contexts.
inline acl::Capability grant(std::string identifier, std::vector<std::string> windows, bool local,
                             std::vector<std::string> remote_urls = {}) {
    acl::Capability capability;
    capability.identifier = std::move(identifier);
    capability.local = local;
    capability.remote_urls = std::move(remote_urls);
    capability.windows = std::move(windows);
    // Must derive identifiers exactly as test_manifests does, or resolve would not find them;
    // "allow-secret" is not among them, so "secret" stays ungranted.
    for (std::string command : granted_commands) {
        std::string identifier_text = "allow-" + command;
        for (char& c : identifier_text)
            if (c == '_') c = '-';
        capability.permissions.push_back(identifier_text);
    }
    capability.permissions.push_back("echo:allow-say");
    return capability;
}

class GuiTest : public ::testing::Test {
  protected:
    // Only fills config and assets; tests may still change either before start() reads them.
    GuiTest() {
        assets->page("/index.html",
                     "<!doctype html><html><head><title>local</title></head><body>local</body></html>");
        config.product_name = "Test";
        config.security.csp = shell_policy;
        config.security.freeze_prototype = true;
        config.manifests = test_manifests();
    }

    // Each from_worker thread must be joined, because destroying a joinable std::thread calls
    // std::terminate.
    ~GuiTest() override {
        for (auto& worker : workers)
            worker.join();
    }

    // Builds the application; the window "main" holds the grant for the embedded pages.
    App& start(std::function<void(AppBuilder&)> adjust = nullptr) {
        // config is moved into the builder below, so start() can be used once per fixture.
        config.assets = assets;
        // One capability, "local-main": local pages in the window "main" get every granted command
        // and echo:allow-say. A resolve failure is reported, and the build goes on without grants.
        Result<acl::ResolvedGrants> grants =
            acl::resolve(config.manifests, {grant("local-main", {"main"}, true)});
        EXPECT_TRUE(grants) << grants.error();
        if (grants) config.grants = std::move(grants).value();
        AppBuilder builder;
        // Every call reaches handle(); a false return means the handler did not take the command.
        builder.invoke_handler([this](CommandCall call) { return handle(std::move(call)); });
        // adjust runs after the handler is installed and right before build, so it sees and can
        // extend the finished builder.
        if (adjust) adjust(builder);
        Result<App> built = builder.build(std::move(config));
        // Without an app every later step is meaningless, so the failure is recorded and the
        // process stops.
        if (!built) {
            ADD_FAILURE() << "the application was not built: " << built.error();
            std::abort();
        }
        app.emplace(std::move(built).value());
        return *app;
    }

    // Creates the window and returns only after its top frame has loaded the page's URL, or the
    // wait has given up with a recorded failure.
    Window& open(std::string label, WindowPage page, NavigationHandler navigation = nullptr) {
        WindowDescription description;
        description.label = std::move(label);
        description.page = std::move(page);
        description.title = "test";
        description.navigation_handler = std::move(navigation);
        // Read now, because description is moved into create_window.
        std::string url = description.page.url();
        Result<Window*> window = app->create_window(std::move(description));
        if (!window) {
            ADD_FAILURE() << window.error();
            std::abort();
        }
        EXPECT_TRUE(wait_loaded(**window, url)) << url;
        return **window;
    }

    // ping resolves "pong". echo resolves a JSON payload unchanged, or the byte count of a bytes
    // payload as text (3 bytes give "3"). fail rejects with the payload and fail_text with a fixed
    // string. from_worker settles from another thread. drop takes the call without answering, and
    // any other command returns false so the call is not taken.
    bool handle(CommandCall call) {
        const std::string& command = call.message.command;
        calls.push_back(RecordedCall{command, call.message.webview.window_label(),
                                     call.message.webview.webview_label(), call.message.webview.page_url(),
                                     call.message.payload, call.message.headers, call.access.size()});
        const ipc::InvokePayload& payload = call.message.payload;
        if (command == "ping") {
            call.reply.resolve_text("pong");
        } else if (command == "echo") {
            call.reply.resolve(payload.kind == ipc::InvokePayload::Json
                                   ? payload.data
                                   : std::to_string(payload.data.size()));
        } else if (command == "fail") {
            call.reply.reject(payload.data);
        } else if (command == "fail_text") {
            call.reply.reject_text("plain \"failure\"");
        } else if (command == "from_worker") {
            // The reply is copied into the thread, which settles it and then tries to reject as
            // well, so a second settlement after the first is exercised.
            workers.emplace_back([reply = call.reply] {
                reply.resolve_text("from a worker");
                reply.reject_text("too late");
            });
        } else if (command == "drop") {
            // Taken but never answered.
        } else {
            return false;
        }
        return true;
    }

    // Shared with config in start(), so pages added to it after construction are still served.
    std::shared_ptr<TestAssets> assets = std::make_shared<TestAssets>();
    Configuration config;
    std::optional<App> app;
    std::vector<RecordedCall> calls;
    std::vector<std::thread> workers;
};

// A script body that calls the bridge and settles into [true, value] or [false, value, is an Error].
inline std::string invoke_script(const std::string& command, const std::string& args_js = "undefined") {
    // For "ping" this gives return await window.__TESKAN__.invoke("ping", undefined).then(...);
    // the command is put between quotes unescaped.
    return "return await window.__TESKAN__.invoke(" + std::string("\"") + command + "\", " + args_js +
           ").then(value => [true, value], value => [false, value, value instanceof Error]);";
}

} // namespace teskan::framework::testing
