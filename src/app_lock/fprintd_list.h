#pragma once
// The blocking step behind `app_lock_status`: asks `fprintd-list` whether the user has an enrolled finger.

#include "app_lock/app_lock_status_reply.h"

namespace teskan::app_lock {

// Runs `fprintd-list "$USER"` and waits for it, however long it takes; call it only where blocking is
// allowed. Enrolled when a line of its standard output begins with "- #" after leading white space.
// Every other outcome, USER unset, empty or not UTF-8, a tool that cannot start or be waited for, is
// the unavailable record. Panics when reading the tool's output fails.
AppLockStatusRecord run_fprintd_list();

} // namespace teskan::app_lock
