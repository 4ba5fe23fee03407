/*
 * Tests the notification bus and the notification plugin against a session bus of the test's own,
 * with a fake desktop service where a test needs one. FakeDesktop brings up a PrivateSessionBus,
 * whose address is then named in DBUS_SESSION_BUS_ADDRESS; start_service claims the notifications
 * name on that bus and records each Notify call as printed parameter text. Every test clears
 * XDG_RUNTIME_DIR with ScopedEnv, so the address variable is the only way to a bus. Each test
 * calls the plugin or bus, then turns the default main context until an answer arrives. The order
 * in which the plugin, the bus and the service come up decides which bus a call finds.
 */
#include "framework/gobject_ptr.h"
#include "framework/plugins/notification_bus.h"
#include "framework/plugins/notification_plugin.h"
#include "plugins_test_support.h"
#include "session_bus.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace teskan::framework::plugins {
namespace {

using testing::Answer;
using testing::call_plugin;
using testing::quoted;

using testing::ScopedEnv;

// Checks that the plugin took the call and that an answer came in time. If none came, it returns a
// failing Answer whose json is "<no answer>", so the caller's checks fail rather than reading an
// empty optional.
Answer settled(const testing::CallOutcome& outcome) {
    EXPECT_TRUE(outcome.taken);
    EXPECT_TRUE(testing::pump_until_answered(outcome)) << "the call was never answered";
    return outcome.answer->value_or(Answer{false, "<no answer>"});
}

// Introspection data for the only method the fake serves. Notify takes the eight arguments of the
// desktop notification interface (app name, replaced id, icon, summary, body, actions, hints,
// timeout) and returns an id.
constexpr const char* notifications_xml = R"(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
  </interface>
</node>)";

// A private session bus, and on it (when asked) a notification service that records each Notify call
// as the text of its parameters.
class FakeDesktop {
  public:
    FakeDesktop() = default;
    // The service goes before the bus does.
    ~FakeDesktop() {
        // Closes the service connection before m_bus is destroyed after this body, because GLib
        // waits for open connections to go when a test bus goes down.
        if (m_service) g_dbus_connection_close_sync(m_service.get(), nullptr, nullptr);
    }

    // Opens a second connection, as the service side, to this object's own bus. It registers the
    // Notify handler and then takes the well-known name. It may run after the code under test has
    // already connected, so a test can first show a bus that has no service.
    void start_service() {
        GError* raw = nullptr;
        m_service.reset(g_dbus_connection_new_for_address_sync(
            g_test_dbus_get_bus_address(m_bus.get()),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &raw));
        // Wrapped before the assertion so that the error is freed on every path. It is read only
        // when the connection failed, which is when GLib sets it.
        GErrorPtr error(raw);
        ASSERT_TRUE(m_service) << error->message;
        std::unique_ptr<GDBusNodeInfo, CFree<g_dbus_node_info_unref>> node(
            g_dbus_node_info_new_for_xml(notifications_xml, nullptr));
        // Static, because the connection keeps a pointer to the vtable after registration. Only
        // the method callback is set, and `this` is passed as user data, so calls land in this
        // object's calls.
        static const GDBusInterfaceVTable vtable = {
            +[](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
                // Prints the parameter tuple without type annotations, for example ('', 0, '',
                // 'Quiet', '', [], {...}, -1), which the tests compare verbatim.
                GCharPtr text(g_variant_print(parameters, FALSE));
                static_cast<FakeDesktop*>(data)->calls.emplace_back(text.get());
                // Every call is answered with id 42, which
                // TheConnectionOpenedAtTheStartCarriesTheNotifications expects back from notify.
                g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", 42u));
            },
            nullptr,
            nullptr,
            {}};
        // Registration returns 0 on failure and a positive id otherwise.
        ASSERT_NE(g_dbus_connection_register_object(m_service.get(), "/org/freedesktop/Notifications",
                                                    node->interfaces[0], &vtable, this, nullptr, nullptr),
                  0u);
        // Claims the name so that calls addressed to it reach this connection. The assertion
        // checks only that a reply came, not which reply code it held.
        GVariantPtr owned(g_dbus_connection_call_sync(
            m_service.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "RequestName", g_variant_new("(su)", "org.freedesktop.Notifications", 4u), G_VARIANT_TYPE("(u)"),
            G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr));
        ASSERT_TRUE(owned);
    }

    // The printed parameters of each Notify call, appended by the method callback in arrival
    // order.
    std::vector<std::string> calls;

  private:
    // Declared before m_service, so it is built first and destroyed last.
    testing::PrivateSessionBus m_bus;
    GObjectPtr<GDBusConnection> m_service;
};

// Unset, the address gives the no-bus message. A socket path that does not exist and an address
// that cannot be parsed both give the reach failure, with details after the prefix.
TEST(NotificationBus, OpenSaysWhyNoBusCanBeReached) {
    struct Case {
        const char* address;
        std::string starts_with;
    };
    const Case cases[] = {
        {nullptr, "there is no session bus: DBUS_SESSION_BUS_ADDRESS is not set and XDG_RUNTIME_DIR holds no "
                  "bus socket"},
        {"unix:path=/nonexistent/teskan-test-bus", "cannot reach the session bus: "},
        {"not an address", "cannot reach the session bus: "},
    };
    for (const Case& c : cases) {
        ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", c.address);
        ScopedEnv no_runtime("XDG_RUNTIME_DIR", nullptr);
        // A fresh bus in each case, so no connection from an earlier case can be reused.
        Result<void> opened = NotificationBus::create()->open();
        ASSERT_FALSE(opened) << (c.address ? c.address : "no address");
        EXPECT_TRUE(opened.error().starts_with(c.starts_with)) << opened.error();
    }
}

// The bus is opened while the fake desktop's address is set, and then both variables are cleared.
// A later notify still gets id 42, so the connection made by open is the one it uses.
TEST(NotificationBus, TheConnectionOpenedAtTheStartCarriesTheNotifications) {
    FakeDesktop desktop;
    desktop.start_service();
    std::shared_ptr<NotificationBus> bus = NotificationBus::create();
    Result<void> opened = bus->open();
    ASSERT_TRUE(opened) << opened.error();
    // The address is no longer looked up: the bus of the start is used.
    ScopedEnv no_bus("DBUS_SESSION_BUS_ADDRESS", nullptr);
    ScopedEnv no_runtime("XDG_RUNTIME_DIR", nullptr);
    std::optional<Result<std::uint32_t>> shown;
    DesktopNotification notification;
    notification.title = "kept";
    bus->notify(notification, [&](Result<std::uint32_t> outcome) { shown = std::move(outcome); });
    // notify answers through its callback, and the answer arrives only while the main context
    // turns.
    ASSERT_TRUE(testing::poll_until([&] { return shown.has_value(); }));
    ASSERT_TRUE(*shown) << shown->error();
    EXPECT_EQ(**shown, 42u);
    ASSERT_EQ(desktop.calls.size(), 1u);
    // The title is sent as the summary string, so its quoted form appears in the recorded text.
    EXPECT_NE(desktop.calls[0].find("'kept'"), std::string::npos);
}

// On this platform the permission queries succeed. Commands of other platforms are taken but
// rejected with a message. An unknown name such as Notify, which differs from notify only in case,
// is declined.
TEST(NotificationPlugin, PermissionAnswersAndCommandsOfOtherPlatforms) {
    Plugin plugin = notification_plugin();
    EXPECT_FALSE(plugin.page_script.empty());
    struct Case {
        std::string command;
        bool ok;
        std::string json;
    };
    const Case cases[] = {
        {"is_permission_granted", true, "true"},
        {"request_permission", true, "\"granted\""},
        {"cancel", false, quoted("the notification command `cancel` is not available on Linux")},
        {"create_channel", false,
         quoted("the notification command `create_channel` is not available on Linux")},
        {"permission_state", false,
         quoted("the notification command `permission_state` is not available on Linux")},
    };
    for (const Case& c : cases) {
        testing::CallOutcome outcome = call_plugin(plugin, c.command, "{}");
        ASSERT_TRUE(outcome.taken) << c.command;
        ASSERT_TRUE(outcome.answer->has_value()) << c.command;
        EXPECT_EQ((*outcome.answer)->ok, c.ok) << c.command;
        EXPECT_EQ((*outcome.answer)->json, c.json) << c.command;
    }
    EXPECT_FALSE(call_plugin(plugin, "Notify", "{}").taken);
}

// No bus can be reached here, yet every malformed argument set still gets its argument error, so
// validation runs first. Arguments may be flat or under options, and the last case shows the
// wrapped form needs a title too.
TEST(NotificationPlugin, NotifyRefusesBadArgumentsBeforeLookingForABus) {
    ScopedEnv no_bus("DBUS_SESSION_BUS_ADDRESS", nullptr);
    ScopedEnv no_runtime("XDG_RUNTIME_DIR", nullptr);
    Plugin plugin = notification_plugin();
    struct Case {
        std::string json;
        std::string rejection;
    };
    const Case cases[] = {
        {"{}", "invalid args `title` for command `notify`: command notify missing required key title"},
        {R"({"title":5})",
         "invalid args `title` for command `notify`: invalid type: integer `5`, expected a string"},
        {R"({"title":"t","body":[]})",
         "invalid args `body` for command `notify`: invalid type: sequence, expected a string"},
        {R"({"title":"t","silent":"no"})",
         "invalid args `silent` for command `notify`: invalid type: string \"no\", expected a boolean"},
        {R"({"options":"t"})",
         "invalid args `options` for command `notify`: invalid type: string \"t\", expected a map"},
        {R"({"options":{"body":"b"}})",
         "invalid args `options` for command `notify`: missing required member `title`"},
    };
    for (const Case& c : cases) {
        Answer answer = settled(call_plugin(plugin, "notify", c.json));
        EXPECT_FALSE(answer.ok) << c.json;
        EXPECT_EQ(answer.json, quoted(c.rejection)) << c.json;
    }
}

TEST(NotificationPlugin, NotifyWithoutABusRejectsSayingWhy) {
    struct Case {
        const char* address;
        std::string starts_with;
    };
    const Case cases[] = {
        {nullptr,
         "the notification was not shown: there is no session bus: DBUS_SESSION_BUS_ADDRESS is not set"},
        {"unix:path=/nonexistent/teskan-test-bus",
         "the notification was not shown: cannot reach the session bus: "},
    };
    for (const Case& c : cases) {
        ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", c.address);
        ScopedEnv no_runtime("XDG_RUNTIME_DIR", nullptr);
        Plugin plugin = notification_plugin();
        Answer answer = settled(call_plugin(plugin, "notify", R"({"title":"Saved"})"));
        EXPECT_FALSE(answer.ok);
        // quoted adds a leading and a closing quote. Keeping its first size+1 characters keeps the
        // leading quote and the text but drops the closing quote, which would stop a prefix match.
        EXPECT_TRUE(answer.json.starts_with(quoted(c.starts_with).substr(0, c.starts_with.size() + 1)))
            << answer.json;
    }
}

// Flat arguments and arguments wrapped in options both produce a Notify call. silent true becomes
// the suppress-sound hint, a missing icon or body becomes an empty string, and the timeout is sent
// as -1.
TEST(NotificationPlugin, NotifyReachesTheDesktopsServiceInEitherArgumentForm) {
    FakeDesktop desktop;
    desktop.start_service();
    Plugin plugin = notification_plugin();
    Answer flat = settled(call_plugin(
        plugin, "notify", R"({"title":"Sync done","body":"3 entries","icon":"dialog-information"})"));
    EXPECT_TRUE(flat.ok) << flat.json;
    // A successful notify answers null, not the id the service returned.
    EXPECT_EQ(flat.json, "null");
    Answer wrapped = settled(call_plugin(plugin, "notify", R"({"options":{"title":"Quiet","silent":true}})"));
    EXPECT_TRUE(wrapped.ok) << wrapped.json;
    ASSERT_EQ(desktop.calls.size(), 2u);
    EXPECT_EQ(desktop.calls[0], "('', 0, 'dialog-information', 'Sync done', '3 entries', [], {}, -1)");
    EXPECT_EQ(desktop.calls[1], "('', 0, '', 'Quiet', '', [], {'suppress-sound': <true>}, -1)");
}

// The plugin is built before any bus exists. Its first call fails with no bus, and its second
// fails on a bus without the service. A third call, after the service starts, is delivered. So
// each call looks for a bus again instead of keeping an earlier failure.
TEST(NotificationPlugin, ABusWithoutTheServiceRejectsAndALaterBusIsUsed) {
    ScopedEnv no_runtime("XDG_RUNTIME_DIR", nullptr);
    Plugin plugin = notification_plugin();
    {
        ScopedEnv no_bus("DBUS_SESSION_BUS_ADDRESS", nullptr);
        EXPECT_FALSE(settled(call_plugin(plugin, "notify", R"({"title":"first"})")).ok);
    }
    // Bringing the bus up sets DBUS_SESSION_BUS_ADDRESS after the no_bus scope has restored the
    // variable.
    FakeDesktop desktop;
    Answer unserved = settled(call_plugin(plugin, "notify", R"({"title":"second"})"));
    EXPECT_FALSE(unserved.ok);
    EXPECT_TRUE(unserved.json.starts_with("\"the notification was not shown: ")) << unserved.json;
    // The rejection explains itself and does not pass on the raw D-Bus error name.
    EXPECT_EQ(unserved.json.find("org.freedesktop.DBus.Error"), std::string::npos) << unserved.json;

    desktop.start_service();
    Answer served = settled(call_plugin(plugin, "notify", R"({"title":"third"})"));
    EXPECT_TRUE(served.ok) << served.json;
    // Only the third call is recorded, because the second reached the bus before anyone owned the
    // name.
    ASSERT_EQ(desktop.calls.size(), 1u);
    EXPECT_NE(desktop.calls[0].find("'third'"), std::string::npos);
}

} // namespace
} // namespace teskan::framework::plugins
