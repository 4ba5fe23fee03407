/*
 * Follows the desktop's light or dark preference through the settings portal on the session bus.
 * follow_desktop_color_scheme starts at most one asynchronous bus lookup. on_bus subscribes to
 * SettingChanged and then reads the current value, trying ReadOne first and falling back to Read.
 * Both the read and later signals pass the value through color_scheme_from_portal and then
 * apply_color_scheme, which sets GTK's dark-theme preference. Each callback runs inside
 * guard_callback.
 */
#include "framework/color_scheme.h"

#include "framework/gobject_ptr.h"
#include "framework/main_thread.h"

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <string>

namespace teskan::framework {
namespace {

constexpr const char* portal_name = "org.freedesktop.portal.Desktop";
constexpr const char* portal_path = "/org/freedesktop/portal/desktop";
constexpr const char* settings_interface = "org.freedesktop.portal.Settings";
constexpr const char* appearance_namespace = "org.freedesktop.appearance";
constexpr const char* color_scheme_key = "color-scheme";

// True when DBUS_SESSION_BUS_ADDRESS is set and non-empty, or else when a "bus" entry exists in
// the user runtime directory.
bool session_bus_reachable() {
    const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address && *address) return true;
    const char* runtime_dir = g_get_user_runtime_dir();
    GCharPtr socket(g_build_filename(runtime_dir, "bus", nullptr));
    return g_file_test(socket.get(), G_FILE_TEST_EXISTS);
}

void on_read(GObject* source, GAsyncResult* result, gpointer data) noexcept;

// The method name doubles as user data, so on_read knows which method failed. The reply must be a
// single variant.
void read_setting(GDBusConnection* bus, const char* method) {
    g_dbus_connection_call(bus, portal_name, portal_path, settings_interface, method,
                           g_variant_new("(ss)", appearance_namespace, color_scheme_key),
                           G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, on_read,
                           const_cast<char*>(method)); // a string literal: lives forever
}

void on_read(GObject* source, GAsyncResult* result, gpointer data) noexcept {
    guard_callback([&] {
        auto* bus = G_DBUS_CONNECTION(source);
        GError* raw_error = nullptr;
        GVariantPtr reply(g_dbus_connection_call_finish(bus, result, &raw_error));
        GErrorPtr error(raw_error);
        // Errors other than an unknown ReadOne are dropped and the scheme is left as it is. The
        // fallback happens at most once, because "Read" never matches "ReadOne".
        if (!reply) {
            // Portals before ReadOne only have Read, which wraps the value once more.
            if (std::string_view(static_cast<const char*>(data)) == "ReadOne" &&
                g_error_matches(error.get(), G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD)) {
                read_setting(bus, "Read");
            }
            return;
        }
        GVariantPtr value(g_variant_get_child_value(reply.get(), 0));
        apply_color_scheme(color_scheme_from_portal(value.get()));
    });
}

void on_setting_changed(GDBusConnection*, const char*, const char*, const char*, const char*,
                        GVariant* parameters, gpointer) noexcept {
    guard_callback([&] {
        const char* name_space = nullptr;
        const char* key = nullptr;
        GVariant* raw_value = nullptr;
        // g_variant_get with a format that does not match the value's type is a programmer error,
        // so the type is checked first. The &s strings are borrowed from parameters, while v
        // returns a new reference that value adopts.
        if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)"))) return;
        g_variant_get(parameters, "(&s&sv)", &name_space, &key, &raw_value);
        GVariantPtr value(raw_value);
        if (std::string_view(name_space) == appearance_namespace &&
            std::string_view(key) == color_scheme_key) {
            apply_color_scheme(color_scheme_from_portal(value.get()));
        }
    });
}

void on_bus(GObject*, GAsyncResult* result, gpointer) noexcept {
    guard_callback([&] {
        // Kept for the life of the process: the subscription lives on it.
        GDBusConnection* bus = g_bus_get_finish(result, nullptr);
        if (!bus) return;
        // The match on the first argument limits signals to the appearance namespace, and the
        // handler still checks the key. Subscribing before the read lets a change made while the
        // read is in flight arrive as a signal.
        g_dbus_connection_signal_subscribe(bus, nullptr, settings_interface, "SettingChanged", portal_path,
                                           appearance_namespace, G_DBUS_SIGNAL_FLAGS_NONE, on_setting_changed,
                                           nullptr, nullptr);
        read_setting(bus, "ReadOne");
    });
}

} // namespace

ColorScheme color_scheme_from_portal(GVariant* value) {
    // Takes its own reference so that unwrapping can replace current without touching the caller's
    // value. Null yields NoPreference.
    GVariantPtr current(value ? g_variant_ref(value) : nullptr);
    // Removes any number of variant layers: <<uint32 1>> becomes uint32 1, which gives Dark.
    while (current && g_variant_is_of_type(current.get(), G_VARIANT_TYPE_VARIANT)) {
        current.reset(g_variant_get_variant(current.get()));
    }
    if (!current || !g_variant_is_of_type(current.get(), G_VARIANT_TYPE_UINT32))
        return ColorScheme::NoPreference;
    switch (g_variant_get_uint32(current.get())) {
    case 1:
        return ColorScheme::Dark;
    case 2:
        return ColorScheme::Light;
    default:
        return ColorScheme::NoPreference;
    }
}

void apply_color_scheme(ColorScheme scheme) {
    GtkSettings* settings = gtk_settings_get_default();
    if (!settings) return;
    // Only Dark sets the preference; Light and NoPreference both clear it. Without default
    // settings (no display), nothing is changed.
    g_object_set(settings, "gtk-application-prefer-dark-theme", scheme == ColorScheme::Dark ? TRUE : FALSE,
                 nullptr);
}

void follow_desktop_color_scheme() {
    static bool following = false;
    // following is set only once a bus is found, so a call made while no bus is reachable leaves a
    // later call free to check again, and a second call after success does nothing.
    if (following || !session_bus_reachable()) return;
    following = true;
    g_bus_get(G_BUS_TYPE_SESSION, nullptr, on_bus, nullptr);
}

} // namespace teskan::framework
