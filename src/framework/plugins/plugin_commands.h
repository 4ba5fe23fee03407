#pragma once
// The commands each plugin's permission manifest names. The plugins answer every one of them (with a
// clear refusal where Linux offers nothing), and the configuration builds the manifests from the same
// lists.

#include <string_view>

namespace teskan::framework::plugins {

// The page script asks is_permission_granted at load, request_permission when a page asks for the
// right to notify, and notify for each new notification.
inline constexpr std::string_view notification_commands[] = {"is_permission_granted",
                                                             "request_permission",
                                                             "notify",
                                                             "register_action_types",
                                                             "register_listener",
                                                             "cancel",
                                                             "get_pending",
                                                             "get_active",
                                                             "remove_active",
                                                             "create_channel",
                                                             "delete_channel",
                                                             "list_channels",
                                                             "check_permissions",
                                                             "show",
                                                             "batch",
                                                             "permission_state"};

// The page script's alert goes through "message"; "ask" and "confirm" remain for callers that use
// them directly.
inline constexpr std::string_view dialog_commands[] = {"message", "open", "save", "ask", "confirm"};

} // namespace teskan::framework::plugins
