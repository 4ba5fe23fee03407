#pragma once
// What `app_lock_status` answers: whether an enrolled finger was found for the user, and if not, why.

#include <optional>
#include <string>
#include <string_view>

namespace teskan::app_lock {

// Shown when no enrolled finger can be found, and as the rejection when verification cannot start.
inline constexpr std::string_view unavailable_text =
    "This computer has no fingerprint set up for your account (fprintd). Linux has no standard way for an "
    "app to ask for your password or face, so lock your desktop session instead.";

inline constexpr std::string_view method_fingerprint = "fingerprint";
inline constexpr std::string_view method_none = "none";

struct AppLockStatusRecord {
    bool available = false;
    std::string method;                // method_fingerprint or method_none
    std::optional<std::string> reason; // none exactly when available

    static AppLockStatusRecord enrolled();
    static AppLockStatusRecord unavailable();

    bool operator==(const AppLockStatusRecord&) const = default;
};

// The compact JSON object {"available":…,"method":…,"reason":…}, members always in that order.
std::string app_lock_status_reply_json(const AppLockStatusRecord& record);

} // namespace teskan::app_lock
