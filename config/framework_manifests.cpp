#include "config/framework_manifests.h"

#include "config/manifest_building.h"
#include "framework/plugins/plugin_commands.h"

#include <span>

namespace teskan::config {
namespace acl = framework::acl;
namespace plugins = framework::plugins;
using namespace detail;
namespace {

// A manifest made of one allow and one deny permission per command. The allow permissions of the first
// `in_default_set` commands, in list order, form the default set: the read-only queries and what a
// page needs to use the area at all.
struct CommandTable {
    std::string_view key;
    std::span<const std::string_view> commands;
    std::size_t in_default_set;
};

constexpr std::string_view app_commands[] = {
    // default
    "version", "name", "framework_version", "identifier", "bundle_type", "app_show", "app_hide",
    "default_window_icon",
    // not by default
    "set_app_theme", "set_dock_visibility", "fetch_data_store_identifiers", "remove_data_store", "exit",
    "restart", "app_data_directory"};

constexpr std::string_view event_commands[] = {"listen", "unlisten", "emit", "emit_to"};

constexpr std::string_view image_commands[] = {"new", "from_bytes", "from_path", "rgba", "size"};

constexpr std::string_view menu_commands[] = {
    // all in the default set
    "new",
    "append",
    "prepend",
    "insert",
    "remove",
    "remove_at",
    "items",
    "get",
    "popup",
    "create_default",
    "set_as_app_menu",
    "set_as_window_menu",
    "text",
    "set_text",
    "is_enabled",
    "set_enabled",
    "set_accelerator",
    "is_checked",
    "set_checked",
    "set_icon",
    "set_as_help_menu",
    "set_as_windows_menu"};

constexpr std::string_view path_commands[] = {"resolve_directory", "resolve", "normalize", "join",
                                              "dirname",           "extname", "basename",  "is_absolute"};

constexpr std::string_view resources_commands[] = {"close"};

constexpr std::string_view tray_commands[] = {
    // all in the default set
    "new",
    "get_by_id",
    "remove_by_id",
    "set_icon",
    "set_menu",
    "set_tooltip",
    "set_title",
    "set_visible",
    "set_temp_dir_path",
    "set_icon_as_template",
    "set_show_menu_on_left_click",
    "rect"};

constexpr std::string_view webview_commands[] = {
    // default
    "get_all_webviews", "webview_position", "webview_size", "internal_toggle_devtools",
    // not by default
    "create_webview", "create_webview_window", "webview_close", "webview_show", "webview_hide",
    "set_webview_size", "set_webview_position", "set_webview_focus", "set_webview_zoom",
    "set_webview_background_color", "set_webview_auto_resize", "reparent", "print",
    "clear_all_browsing_data"};

constexpr std::string_view window_commands[] = {
    // default: queries, and the maximise toggle of the title-bar double click
    "get_all_windows", "scale_factor", "inner_position", "outer_position", "inner_size", "outer_size",
    "is_fullscreen", "is_minimized", "is_maximized", "is_focused", "is_decorated", "is_resizable",
    "is_maximizable", "is_minimizable", "is_closable", "is_visible", "is_enabled", "is_always_on_top",
    "is_always_on_bottom", "is_skip_taskbar", "title", "theme", "current_monitor", "primary_monitor",
    "monitor_from_point", "available_monitors", "cursor_position", "internal_toggle_maximize",
    // not by default
    "create", "center", "request_user_attention", "set_enabled", "set_resizable", "set_maximizable",
    "set_minimizable", "set_closable", "set_title", "maximize", "unmaximize", "toggle_maximize", "minimize",
    "unminimize", "show", "hide", "close", "destroy", "set_decorations", "set_shadow", "set_effects",
    "set_always_on_top", "set_always_on_bottom", "set_visible_on_all_workspaces", "set_content_protected",
    "set_size", "set_min_size", "set_max_size", "set_size_constraints", "set_position", "set_fullscreen",
    "set_simple_fullscreen", "set_focus", "set_focusable", "set_skip_taskbar", "set_cursor_grab",
    "set_cursor_visible", "set_cursor_icon", "set_cursor_position", "set_ignore_cursor_events",
    "start_dragging", "start_resize_dragging", "set_progress_bar", "set_badge_count", "set_badge_label",
    "set_overlay_icon", "set_icon", "set_background_color", "set_title_bar_style", "set_theme"};

constexpr CommandTable core_tables[] = {
    {"core:app", app_commands, 8},        {"core:event", event_commands, 4},
    {"core:image", image_commands, 5},    {"core:menu", menu_commands, 22},
    {"core:path", path_commands, 8},      {"core:resources", resources_commands, 1},
    {"core:tray", tray_commands, 12},     {"core:webview", webview_commands, 4},
    {"core:window", window_commands, 28},
};

constexpr CommandTable plugin_tables[] = {
    {"dialog", plugins::dialog_commands, 3},
    {"notification", plugins::notification_commands, 16},
};

acl::Manifest command_manifest(const CommandTable& table) {
    acl::Manifest manifest;
    acl::PermissionSet defaults{std::string(acl::default_set_identifier), "", {}};
    for (std::size_t i = 0; i < table.commands.size(); ++i) {
        std::string_view command = table.commands[i];
        add_permission(manifest, allow_permission(command));
        add_permission(manifest, deny_permission(command));
        if (i < table.in_default_set) defaults.permissions.push_back(allow_identifier(command));
    }
    manifest.default_set = std::move(defaults);
    return manifest;
}

// "core" holds nothing of its own: its default set is the default sets of every area.
acl::Manifest core_manifest() {
    acl::Manifest manifest;
    acl::PermissionSet defaults{std::string(acl::default_set_identifier), "", {}};
    for (const CommandTable& table : core_tables)
        defaults.permissions.push_back(std::string(table.key) + ":" +
                                       std::string(acl::default_set_identifier));
    manifest.default_set = std::move(defaults);
    return manifest;
}

} // namespace

acl::Manifests framework_manifests() {
    acl::Manifests manifests;
    manifests.emplace("core", core_manifest());
    for (const CommandTable& table : core_tables)
        manifests.emplace(table.key, command_manifest(table));
    for (const CommandTable& table : plugin_tables)
        manifests.emplace(table.key, command_manifest(table));
    manifests.emplace("fs", fs_manifest());
    return manifests;
}

} // namespace teskan::config
