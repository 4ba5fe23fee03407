#include "shell/navigation.h"

#include "framework/private_scheme.h"

namespace teskan::shell {
namespace {

// The launcher answers to "", "/" and "/index.html" only; query and fragment do not matter.
bool is_launcher_path(const url::Url& candidate) {
    std::string_view path = candidate.path();
    return path.empty() || path == "/" || path == "/index.html";
}

} // namespace

bool navigation_allowed(const url::Url& candidate, const std::optional<url::Url>& server) {
    std::string_view scheme = candidate.scheme();
    if (scheme == framework::private_scheme) return is_launcher_path(candidate);
    // An embedded page addressed over http(s) is still an embedded page: the path test is final.
    if ((scheme == "http" || scheme == "https") && candidate.host() &&
        candidate.host_string() == framework::private_local_host) {
        return is_launcher_path(candidate);
    }
    if (candidate.href() == "about:blank") return true;
    if (!server) return false;
    return candidate.origin() == server->origin();
}

} // namespace teskan::shell
