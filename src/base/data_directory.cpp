/*
 * Finds the user's data directory, preferring XDG_DATA_HOME, then HOME, then the password
 * database; application_data_directory appends an identifier with join_path and passes the
 * lookup's error on unchanged.
 */
#include "base/data_directory.h"

#include <cstdlib>
#include <optional>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace teskan {
namespace {

std::optional<std::string> non_empty_env(const char* name) {
    const char* value = std::getenv(name);
    // An empty variable counts as unset.
    if (!value || !*value) return std::nullopt;
    return std::string(value);
}

std::optional<std::string> password_database_home() {
    long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(hint > 0 ? static_cast<std::size_t>(hint) : 1024);
    passwd entry{};
    passwd* found = nullptr;
    for (;;) {
        int rc = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found);
        // getpwuid_r answers ERANGE when the entry does not fit; the buffer doubles from the
        // sysconf hint or 1024 bytes up to 1 MiB, after which ERANGE ends the lookup as no home.
        if (rc == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        // No entry, a failed lookup or an empty pw_dir all mean no home directory.
        if (rc != 0 || !found || !found->pw_dir || !*found->pw_dir) return std::nullopt;
        return std::string(found->pw_dir);
    }
}

} // namespace

std::string join_path(std::string_view left, std::string_view right) {
    std::string path;
    path.reserve(left.size() + 1 + right.size());
    path.append(left);
    // An empty left part gets the slash too, so join_path("", "x") is "/x".
    if (path.empty() || path.back() != '/') path.push_back('/');
    path.append(right);
    return path;
}

Result<std::string> user_data_directory() {
    // A relative XDG_DATA_HOME is invalid by the base-directory rules and is ignored.
    if (auto xdg = non_empty_env("XDG_DATA_HOME"); xdg && xdg->front() == '/') return *xdg;
    std::optional<std::string> home = non_empty_env("HOME");
    if (!home) home = password_database_home();
    if (!home) return err("unknown path");
    return join_path(*home, ".local/share");
}

Result<std::string> application_data_directory(std::string_view identifier) {
    auto platform = user_data_directory();
    if (!platform) return Err(std::move(platform).error());
    return join_path(*platform, identifier);
}

} // namespace teskan
