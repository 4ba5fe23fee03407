#pragma once
// A client of the desktop's notification service (org.freedesktop.Notifications) on the session bus.
// The plugin connects when it starts, so that a program without a reachable bus does not count it as
// started; a connection that is lost later is made again at the next notification.

#include "base/result.h"
#include "framework/gobject_ptr.h"

#include <gio/gio.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace teskan::framework::plugins {

struct DesktopNotification {
    std::string app_name;
    std::string title;
    std::string body;
    std::string icon; // an icon name or a file path; empty: none
    bool silent = false;
};

// The session bus address: DBUS_SESSION_BUS_ADDRESS, else the socket "bus" in XDG_RUNTIME_DIR when
// it exists. No bus is ever started on the program's behalf.
Result<std::string> session_bus_address();

// Used on the main thread, whose main loop carries the replies.
class NotificationBus : public std::enable_shared_from_this<NotificationBus> {
  public:
    // Called once with the notification's id from the service, or the rejection text.
    using Done = std::function<void(Result<std::uint32_t>)>;

    static std::shared_ptr<NotificationBus> create();
    NotificationBus(const NotificationBus&) = delete;
    NotificationBus& operator=(const NotificationBus&) = delete;

    // Connects now, waiting at most as long as a notification may take; the error says why no bus
    // could be reached. Runs its own loop: the caller's main loop does not turn meanwhile.
    Result<void> open();

    void notify(DesktopNotification notification, Done done);

  private:
    NotificationBus() = default;
    void connect(std::string address);
    void connected(GObjectPtr<GDBusConnection> connection, std::string error);
    void send(DesktopNotification notification, Done done);

    GObjectPtr<GDBusConnection> m_connection;
    bool m_connecting = false;
    std::vector<std::pair<DesktopNotification, Done>> m_waiting; // for the connection
};

} // namespace teskan::framework::plugins
