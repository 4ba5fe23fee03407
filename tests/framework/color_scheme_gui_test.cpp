#include "gui_app.h"

#include <gio/gio.h>

namespace teskan::framework::testing {
namespace {

// The desktop's settings portal on a private session bus, answering the colour scheme it is told.
class FakePortal {
  public:
    // DISPLAY is saved before the bus starts and set again afterwards, because starting the bus
    // unsets it.
    explicit FakePortal(guint32 scheme) : m_scheme(scheme) {
        // Points DBUS_SESSION_BUS_ADDRESS at the private bus, and unsets DISPLAY, which the windows need.
        std::string display = g_getenv("DISPLAY") ? g_getenv("DISPLAY") : "";
        g_test_dbus_up(m_bus);
        if (!display.empty()) g_setenv("DISPLAY", display.c_str(), TRUE);
        // The session bus is now the private one, so this connection reaches the same bus the
        // application uses.
        m_connection.reset(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
        std::unique_ptr<GDBusNodeInfo, CFree<g_dbus_node_info_unref>> node(
            g_dbus_node_info_new_for_xml(R"(<node>
  <interface name="org.freedesktop.portal.Settings">
    <method name="ReadOne">
      <arg type="s" name="namespace" direction="in"/>
      <arg type="s" name="key" direction="in"/>
      <arg type="v" name="value" direction="out"/>
    </method>
    <signal name="SettingChanged">
      <arg type="s" name="namespace"/>
      <arg type="s" name="key"/>
      <arg type="v" name="value"/>
    </signal>
  </interface>
</node>)",
                                         nullptr));
        // The table is static because the registration points to it after the constructor returns;
        // it handles only method calls, and the property slots are null.
        static const GDBusInterfaceVTable vtable = {
            +[](GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* parameters,
                GDBusMethodInvocation* invocation, gpointer data) {
                const char* name_space = nullptr;
                const char* key = nullptr;
                g_variant_get(parameters, "(&s&s)", &name_space, &key);
                // Any other namespace or key gets the portal's NotFound error, not a value.
                if (std::string_view(name_space) != "org.freedesktop.appearance" ||
                    std::string_view(key) != "color-scheme") {
                    g_dbus_method_invocation_return_dbus_error(
                        invocation, "org.freedesktop.portal.Error.NotFound", "no such setting");
                    return;
                }
                // The registration passed this as user data, so each reply reads the current
                // m_scheme, including after change.
                auto* self = static_cast<FakePortal*>(data);
                g_dbus_method_invocation_return_value(
                    invocation, g_variant_new("(v)", g_variant_new_uint32(self->m_scheme)));
            },
            nullptr,
            nullptr,
            {}};
        g_dbus_connection_register_object(m_connection.get(), "/org/freedesktop/portal/desktop",
                                          node->interfaces[0], &vtable, this, nullptr, nullptr);
        // Owning the name is asynchronous. The acquired callback sets m_owned, and the constructor
        // pumps the main loop until then, so the portal answers as soon as it exists.
        m_owner = g_bus_own_name_on_connection(
            m_connection.get(), "org.freedesktop.portal.Desktop", G_BUS_NAME_OWNER_FLAGS_NONE,
            +[](GDBusConnection*, const char*, gpointer data) {
                static_cast<FakePortal*>(data)->m_owned = true;
            },
            nullptr, this, nullptr);
        EXPECT_TRUE(pump_until([&] { return m_owned; }));
    }

    ~FakePortal() {
        // The name is released before the bus is stopped.
        g_bus_unown_name(m_owner);
        // Neither g_test_dbus_down() nor the last unref, which calls it: both wait for the shared
        // connection to go, and the application keeps it for as long as the process lives. The
        // object is left to the end of the process.
        g_test_dbus_stop(m_bus);
    }

    void change(guint32 scheme) {
        // The value is stored before the signal, so a ReadOne sent after the signal returns the
        // new scheme. A null destination sends the signal to every listener.
        m_scheme = scheme;
        g_dbus_connection_emit_signal(m_connection.get(), nullptr, "/org/freedesktop/portal/desktop",
                                      "org.freedesktop.portal.Settings", "SettingChanged",
                                      g_variant_new("(ssv)", "org.freedesktop.appearance", "color-scheme",
                                                    g_variant_new_uint32(scheme)),
                                      nullptr);
    }

  private:
    // The value ReadOne returns as a uint32; the test passes 1 for dark and 2 for light.
    guint32 m_scheme;
    // Never released: see the destructor.
    GTestDBus* const m_bus = g_test_dbus_new(G_TEST_DBUS_NONE);
    GObjectPtr<GDBusConnection> m_connection;
    // The id of the name ownership, which the destructor releases.
    guint m_owner = 0;
    bool m_owned = false;
};

using ColorSchemeTest = GuiTest;

// Each check waits until the page's media query reports the scheme, first the value present when
// the window opens and then the one sent by change.
TEST_F(ColorSchemeTest, PagesSeeTheDesktopPreferenceAndItsChanges) {
    FakePortal portal(1); // dark
    start();
    Window& window = open("main", WindowPage::app("index.html"));
    EXPECT_TRUE(wait_script_true(window, "return matchMedia('(prefers-color-scheme: dark)').matches;"));
    portal.change(2); // light
    EXPECT_TRUE(wait_script_true(window, "return matchMedia('(prefers-color-scheme: light)').matches;"));
}

} // namespace
} // namespace teskan::framework::testing
