/*
 * Tests the path a command takes into the application: an ACL check against a fixed authority,
 * then deliver_call. Calls named plugin:NAME|COMMAND go to the named plugin, other commands go to
 * the app handler, and a call no one takes is rejected as not found. manifests and authority build
 * one capability for the main window. It grants ping, declined, answers_then_declines and say on
 * echo and ghost, but not secret. route follows the bridge's order of steps, records in seen who
 * received the call, and returns whatever reached the reply.
 */
#include "framework/bridge/router.h"

#include "framework/acl/acl.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>

namespace teskan::framework {
namespace {

acl::Permission allow(std::string identifier, std::vector<std::string> commands) {
    acl::Permission permission;
    permission.identifier = std::move(identifier);
    permission.commands_allow = std::move(commands);
    return permission;
}

acl::Manifests manifests() {
    acl::Manifests all;
    acl::Manifest app;
    for (const char* command : {"ping", "declined", "answers_then_declines"}) {
        std::string identifier = std::string("allow-") + command;
        // Permission identifiers use dashes, so answers_then_declines becomes
        // allow-answers-then-declines, matching the capability list.
        for (char& c : identifier)
            if (c == '_') c = '-';
        app.permissions.emplace(identifier, allow(identifier, {command}));
    }
    app.permissions.emplace("allow-secret", allow("allow-secret", {"secret"}));
    all.emplace(std::string(acl::app_manifest_key), std::move(app));
    for (const char* plugin : {"echo", "ghost"}) {
        acl::Manifest manifest;
        manifest.permissions.emplace("allow-say", allow("allow-say", {"say"}));
        all.emplace(plugin, std::move(manifest));
    }
    return all;
}

acl::Authority authority() {
    acl::Capability capability;
    capability.identifier = "test";
    capability.windows = {"main"};
    capability.permissions = {"allow-ping", "allow-declined", "allow-answers-then-declines", "echo:allow-say",
                              "ghost:allow-say"};
    acl::Manifests all = manifests();
    Result<acl::ResolvedGrants> grants = acl::resolve(all, {capability});
    // A failed resolve is reported and an empty grant set is used, so every case then fails on
    // access.
    EXPECT_TRUE(grants) << grants.error();
    return acl::Authority(all, grants ? *grants : acl::ResolvedGrants{});
}

using Answer = JsonReply;

struct Outcome {
    std::optional<Answer> answer;
    std::vector<std::string> seen; // "app:<command>" or "echo:<command>"
};

Outcome route(const std::string& command, const std::string& window) {
    // Built once and shared by every call of route.
    static const acl::Authority checker = authority();
    Outcome outcome;
    // Captures outcome by reference. Each case expects the answer to be set by the time route
    // returns.
    ReplyHandle reply([&](JsonReply sent) { outcome.answer = std::move(sent); });
    CommandCall call{
        InvokeMessage{WebViewRef(AppHandle(nullptr), window, window, "teskan://localhost/index.html"),
                      command,
                      ipc::InvokePayload{},
                      {}},
        reply,
        {}};
    // Stands in for the app: it answers ping, answers and then declines answers_then_declines, and
    // declines everything else. access must not be empty, since route fills it from the check.
    CommandHandler handler = [&](CommandCall c) {
        outcome.seen.push_back("app:" + c.message.command);
        EXPECT_FALSE(c.access.empty());
        if (c.message.command == "ping") {
            c.reply.resolve_text("pong");
            return true;
        }
        if (c.message.command == "answers_then_declines") {
            c.reply.resolve("1");
            return false;
        }
        return false;
    };
    // The only plugin the lookup knows. ghost has a manifest and a grant but no plugin, so its
    // call ends as not found.
    Plugin echo{"echo",
                [&](CommandCall c) {
                    outcome.seen.push_back("echo:" + c.message.command);
                    c.reply.resolve_text("said");
                    return true;
                },
                "", nullptr};
    // As the bridge takes a call in: the access check, then the delivery.
    Result<std::vector<acl::AccessRule>> admitted =
        checker.check(command, acl::Caller{window, window, "teskan://localhost/index.html", true});
    // A refused call is answered here and never delivered, so seen stays empty.
    if (!admitted) {
        reply.reject_text(admitted.error());
        return outcome;
    }
    call.access = std::move(admitted).value();
    deliver_call(std::move(call), handler,
                 [&](std::string_view name) { return name == "echo" ? &echo : nullptr; });
    return outcome;
}

TEST(DeliverCall, AccessCheckThenPluginOrHandlerThenNotFound) {
    struct Case {
        std::string command;
        std::string window;
        bool ok;
        std::string json;
        std::vector<std::string> seen;
    };
    const std::vector<Case> cases = {
        {"ping", "main", true, R"("pong")", {"app:ping"}},
        {"ping", "other", false, R"("Command ping not allowed by ACL")", {}},
        {"secret", "main", false, R"("Command secret not allowed by ACL")", {}},
        {"declined", "main", false, R"("Command declined not found")", {"app:declined"}},
        // The handler's own answer stands even when it then declines.
        {"answers_then_declines", "main", true, "1", {"app:answers_then_declines"}},
        {"plugin:echo|say", "main", true, R"("said")", {"echo:say"}},
        {"plugin:ghost|say", "main", false, R"("Command plugin:ghost|say not found")", {}},
        {"plugin:echo|say", "other", false, R"("Command plugin:echo|say not allowed by ACL")", {}},
    };
    for (const Case& c : cases) {
        Outcome outcome = route(c.command, c.window);
        ASSERT_TRUE(outcome.answer) << c.command;
        EXPECT_EQ(outcome.answer->ok, c.ok) << c.command;
        EXPECT_EQ(outcome.answer->json, c.json) << c.command;
        EXPECT_EQ(outcome.seen, c.seen) << c.command;
    }
}

} // namespace
} // namespace teskan::framework
