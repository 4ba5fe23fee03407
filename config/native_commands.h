#pragma once
// The shell's native commands, listed once. The permissions of "__app-acl__", the build-time grants,
// the hosted application's run-time grant and the dispatcher's routing are all made from this list.

#include <string_view>

namespace teskan::config {

enum class HostedApp : bool { NotGranted, Granted };

// X(command, window, hosted_app): the command's name; the window whose embedded pages may call it from
// the start, or "" for none; whether the hosted application is granted it at run time (its grant names
// the permissions in this order). The launcher asks for the server address; the probe exercises the
// queue and reports. queue_get and the app lock are for the hosted application only.
#define TESKAN_NATIVE_COMMANDS(X)                                                                            \
    X(native_capabilities, "probe", HostedApp::Granted)                                                      \
    X(queue_put, "probe", HostedApp::Granted)                                                                \
    X(queue_list, "probe", HostedApp::Granted)                                                               \
    X(queue_get, "", HostedApp::Granted)                                                                     \
    X(queue_remove, "probe", HostedApp::Granted)                                                             \
    X(queue_stats, "probe", HostedApp::Granted)                                                              \
    X(queue_location, "probe", HostedApp::Granted)                                                           \
    X(app_lock_status, "", HostedApp::Granted)                                                               \
    X(app_lock_authenticate, "", HostedApp::Granted)                                                         \
    X(server_url, "main", HostedApp::NotGranted)                                                             \
    X(report_probe, "probe", HostedApp::NotGranted)

enum class NativeCommand {
#define TESKAN_NATIVE_COMMAND_ENUMERATOR(command, window, hosted_app) command,
    TESKAN_NATIVE_COMMANDS(TESKAN_NATIVE_COMMAND_ENUMERATOR)
#undef TESKAN_NATIVE_COMMAND_ENUMERATOR
};

struct NativeCommandEntry {
    NativeCommand command;
    std::string_view name;
    std::string_view window; // empty: no embedded page holds it from the start
    HostedApp hosted_app;
};

inline constexpr NativeCommandEntry native_commands[] = {
#define TESKAN_NATIVE_COMMAND_ENTRY(command, window, hosted_app)                                             \
    {NativeCommand::command, #command, window, hosted_app},
    TESKAN_NATIVE_COMMANDS(TESKAN_NATIVE_COMMAND_ENTRY)
#undef TESKAN_NATIVE_COMMAND_ENTRY
};

#undef TESKAN_NATIVE_COMMANDS

// The entry of exactly this name (letter case and blanks count), or null.
constexpr const NativeCommandEntry* find_native_command(std::string_view name) {
    for (const NativeCommandEntry& entry : native_commands) {
        if (entry.name == name) return &entry;
    }
    return nullptr;
}

} // namespace teskan::config
