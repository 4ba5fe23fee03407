#pragma once
// The "notification" plugin: desktop notifications through the freedesktop notification service on
// the session bus. Its setup connects to the bus and fails when none can be reached, so that the
// plugin counts as started only where notifications can be shown.
//
// Commands (pages call "plugin:notification|<command>"):
//   is_permission_granted  true: on Linux the desktop decides what is shown, not the program.
//   request_permission     "granted", for the same reason.
//   notify                 {title: string, body?: string, icon?: string, silent?: boolean}, or the
//                          same object as the member "options". Answers null once the service took
//                          it; rejects with the reason when there is no bus or no service.
// The other commands of the plugin's manifest are refused as not available on Linux.
//
// Page script: a `Notification` class in place of the engine's, whose `permission` comes from
// "is_permission_granted" asked when the page loads ("default" when the page may not ask),
// `requestPermission()` from "request_permission", and whose constructor calls "notify" and then
// fires "show" or "error".

#include "framework/plugin.h"

namespace teskan::framework::plugins {

Plugin notification_plugin();

} // namespace teskan::framework::plugins
