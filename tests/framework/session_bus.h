#pragma once
// The environment a test gives the notification plugin: variables set for a while, and a session bus
// of the test's own.

#include "framework/gobject_ptr.h"
#include "support/scoped_env.h"

#include <gio/gio.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

namespace teskan::framework::testing {

using test_support::ScopedEnv;

// A private dbus-daemon, named in DBUS_SESSION_BUS_ADDRESS while it is up. No service runs on it.
// Bring it up after the application is built: an application keeps the session bus it finds, and
// GLib waits for that connection to go when the bus goes down.
class PrivateSessionBus {
  public:
    PrivateSessionBus() : m_bus(g_test_dbus_new(G_TEST_DBUS_NONE)) {
        KeepDisplay display;
        g_test_dbus_up(m_bus.get());
    }
    ~PrivateSessionBus() {
        KeepDisplay display;
        g_test_dbus_down(m_bus.get());
    }
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    GTestDBus* get() const { return m_bus.get(); }

  private:
    // GLib unsets DISPLAY as it brings the bus up or down, against a bus started through X11; the
    // test's windows still need it.
    struct KeepDisplay {
        bool set = std::getenv("DISPLAY") != nullptr;
        std::string value = set ? std::getenv("DISPLAY") : "";
        ~KeepDisplay() {
            if (set) setenv("DISPLAY", value.c_str(), 1);
        }
    };

    GObjectPtr<GTestDBus> m_bus;
};

} // namespace teskan::framework::testing
