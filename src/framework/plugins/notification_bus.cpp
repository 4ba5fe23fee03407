/*
 * Sends desktop notifications through the Notify method of org.freedesktop.Notifications on the
 * session bus. open connects synchronously by turning a private main context under a timeout.
 * notify sends at once on a live connection; otherwise it queues the request and starts one
 * asynchronous connect. The connect's outcome reaches connected, which either sends each queued
 * request or fails it. Asynchronous steps hold a shared_ptr to the bus in a heap Step, so the
 * object outlives the call until GLib calls back; this is why a bus can only be made through
 * create.
 */
#include "framework/plugins/notification_bus.h"

#include "framework/main_thread.h"

#include <cstdlib>
#include <sys/stat.h>

namespace teskan::framework::plugins {
namespace {

constexpr const char* service_name = "org.freedesktop.Notifications";
constexpr const char* service_path = "/org/freedesktop/Notifications";
// Limits both the synchronous connect in open and each Notify call; 10000 ms appears as "10
// seconds" in open's timeout message.
constexpr int call_timeout_ms = 10000;
// The connection authenticates as a client and registers with the message bus before it is handed
// over.
constexpr auto connection_flags = static_cast<GDBusConnectionFlags>(
    G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);

std::string error_text(GError* error) {
    if (!error) return "unknown error";
    // A remote error's message starts with the D-Bus error name in brackets: noise for a page.
    g_dbus_error_strip_remote_error(error);
    return error->message;
}

// Carries a strong reference to the bus through one asynchronous step; GLib always calls back, so the
// callback owns and frees it.
template <class Extra> struct Step {
    std::shared_ptr<NotificationBus> bus;
    Extra extra;
};

} // namespace

// An empty variable counts as unset. With XDG_RUNTIME_DIR=/run/user/1000, the result is
// "unix:path=/run/user/1000/bus" when that path is a socket.
Result<std::string> session_bus_address() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address && *address) return std::string(address);
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime) {
        std::string socket = std::string(runtime) + "/bus";
        struct stat info {};
        if (stat(socket.c_str(), &info) == 0 && S_ISSOCK(info.st_mode)) return "unix:path=" + socket;
    }
    return Err(std::string("there is no session bus: DBUS_SESSION_BUS_ADDRESS is not set and XDG_RUNTIME_DIR "
                           "holds no bus socket"));
}

std::shared_ptr<NotificationBus> NotificationBus::create() {
    // Uses new rather than make_shared, because the constructor is private.
    return std::shared_ptr<NotificationBus>(new NotificationBus());
}

Result<void> NotificationBus::open() {
    // A live connection makes open a no-op; a closed one is replaced.
    if (m_connection && !g_dbus_connection_is_closed(m_connection.get())) return {};
    Result<std::string> address = session_bus_address();
    if (!address) return Err(std::move(address).error());

    // Lives on this stack frame; the loop below keeps the frame alive until the callback has set
    // done.
    struct Attempt {
        GObjectPtr<GDBusConnection> connection;
        std::string error;
        bool done = false;
    } attempt;
    // A context of its own, so that waiting runs nothing else of the program. The connection keeps
    // it as the place of its "closed" signal, which nothing here listens to.
    std::unique_ptr<GMainContext, CFree<g_main_context_unref>> context(g_main_context_new());
    g_main_context_push_thread_default(context.get());
    GObjectPtr<GCancellable> cancellable(g_cancellable_new());
    g_dbus_connection_new_for_address(
        address->c_str(), connection_flags, nullptr, cancellable.get(),
        +[](GObject*, GAsyncResult* result, gpointer data) noexcept {
            auto* outcome = static_cast<Attempt*>(data);
            // done is set before the result is read, so the loop ends even if guard_callback stops
            // the lambda with an exception.
            outcome->done = true;
            guard_callback([&] {
                GError* raw = nullptr;
                outcome->connection.reset(g_dbus_connection_new_for_address_finish(result, &raw));
                GErrorPtr error(raw);
                if (!outcome->connection) outcome->error = error_text(raw);
            });
        },
        &attempt);
    // A bus that accepts the connection but never answers must not hold the program's start.
    std::unique_ptr<GSource, CFree<g_source_unref>> limit(g_timeout_source_new(call_timeout_ms));
    g_source_set_callback(
        limit.get(),
        +[](gpointer data) noexcept -> gboolean {
            g_cancellable_cancel(static_cast<GCancellable*>(data));
            return G_SOURCE_REMOVE;
        },
        cancellable.get(), nullptr);
    // Attached to the private context, so it can fire while the iteration below blocks.
    g_source_attach(limit.get(), context.get());
    while (!attempt.done)
        g_main_context_iteration(context.get(), TRUE);
    // Removes the timeout when the connect finished first, so it cannot cancel anything later.
    g_source_destroy(limit.get());
    g_main_context_pop_thread_default(context.get());

    if (!attempt.connection) {
        // A timeout replaces GLib's cancellation text with the number of seconds waited.
        if (g_cancellable_is_cancelled(cancellable.get()))
            attempt.error = "no answer within " + std::to_string(call_timeout_ms / 1000) + " seconds";
        return Err("cannot reach the session bus: " + attempt.error);
    }
    g_dbus_connection_set_exit_on_close(attempt.connection.get(), FALSE);
    m_connection = std::move(attempt.connection);
    return {};
}

void NotificationBus::notify(DesktopNotification notification, Done done) {
    // A connection that has closed is dropped, so this request goes through a new connect.
    if (m_connection && g_dbus_connection_is_closed(m_connection.get())) m_connection.reset();
    if (m_connection) return send(std::move(notification), std::move(done));
    m_waiting.emplace_back(std::move(notification), std::move(done));
    // Only one connect runs at a time; later requests wait in m_waiting for its outcome.
    if (m_connecting) return;
    Result<std::string> address = session_bus_address();
    // Without an address, connected fails the whole queue at once, including the request just
    // added.
    if (!address) return connected(nullptr, std::move(address).error());
    connect(std::move(address).value());
}

void NotificationBus::connect(std::string address) {
    m_connecting = true;
    using ConnectStep = Step<std::string>;
    // Freed by the callback's unique_ptr; keeping the address in the Step keeps its text alive
    // with the request.
    auto* pending = new ConnectStep{shared_from_this(), std::move(address)};
    g_dbus_connection_new_for_address(
        pending->extra.c_str(), connection_flags, nullptr, nullptr,
        +[](GObject*, GAsyncResult* result, gpointer data) noexcept {
            std::unique_ptr<ConnectStep> step(static_cast<ConnectStep*>(data));
            guard_callback([&] {
                GError* raw = nullptr;
                GObjectPtr<GDBusConnection> connection(
                    g_dbus_connection_new_for_address_finish(result, &raw));
                GErrorPtr error(raw);
                std::string why =
                    connection ? std::string() : "cannot reach the session bus: " + error_text(raw);
                step->bus->connected(std::move(connection), std::move(why));
            });
        },
        pending);
}

void NotificationBus::connected(GObjectPtr<GDBusConnection> connection, std::string error) {
    m_connecting = false;
    // The queue is moved to a local first, so a done or send that calls notify again adds to a
    // fresh list instead of the one being walked.
    auto waiting = std::move(m_waiting);
    m_waiting.clear();
    if (!connection) {
        // Every queued request is failed with the same reason.
        for (auto& [notification, done] : waiting)
            done(Err("the notification was not shown: " + error));
        return;
    }
    // Losing the bus must not end the program.
    g_dbus_connection_set_exit_on_close(connection.get(), FALSE);
    m_connection = std::move(connection);
    for (auto& [notification, done] : waiting)
        send(std::move(notification), std::move(done));
}

void NotificationBus::send(DesktopNotification notification, Done done) {
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    // The hints dictionary stays empty unless the notification is silent.
    if (notification.silent)
        g_variant_builder_add(&hints, "{sv}", "suppress-sound", g_variant_new_boolean(TRUE));
    const char* const no_actions[] = {nullptr};
    // Notify's arguments in order: app name, replaces-id 0 for a new notification, icon, summary,
    // body, an empty action list, hints, and an expire timeout of -1, which leaves the timeout to
    // the server.
    GVariant* parameters = g_variant_new(
        "(susss^as@a{sv}i)", notification.app_name.c_str(), 0u, notification.icon.c_str(),
        notification.title.c_str(), notification.body.c_str(), no_actions, g_variant_builder_end(&hints), -1);
    using CallStep = Step<Done>;
    // The parameters are floating: the call consumes them.
    g_dbus_connection_call(
        m_connection.get(), service_name, service_path, service_name, "Notify", parameters,
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, call_timeout_ms, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) noexcept {
            std::unique_ptr<CallStep> step(static_cast<CallStep*>(data));
            guard_callback([&] {
                GError* raw = nullptr;
                GVariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw));
                GErrorPtr error(raw);
                if (!reply) {
                    step->extra(Err("the notification was not shown: " + error_text(raw)));
                    return;
                }
                guint32 id = 0;
                // The call was made with the reply type "(u)", so a reply that reaches this point
                // holds a single uint32 id.
                g_variant_get(reply.get(), "(u)", &id);
                step->extra(id);
            });
        },
        new CallStep{shared_from_this(), std::move(done)});
}

} // namespace teskan::framework::plugins
