#pragma once
// Where the user's data lives. Paths are bytes: a home directory need not be valid UTF-8.

#include "base/result.h"

#include <string>
#include <string_view>

namespace teskan {

// The platform data directory, looked up afresh on every call:
// XDG_DATA_HOME when it is an absolute path, else <home>/.local/share, where the home directory is
// HOME when set and not empty, else the password-database entry of the real user id.
// With no home directory at all the error is the cause, "unknown path".
Result<std::string> user_data_directory();

// The platform data directory joined with the application identifier.
Result<std::string> application_data_directory(std::string_view identifier);

// One "/" between the parts, none when the left part already ends in "/"; nothing is normalised.
std::string join_path(std::string_view left, std::string_view right);

} // namespace teskan
