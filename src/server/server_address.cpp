/*
 * Settles the server address from the TESKAN_URL value or a fallback. A usable variable is trimmed
 * and parsed as a URL. Plain http is accepted only when the host names this machine, https for any
 * host, and an accepted address must have a host.
 */
#include "server/server_address.h"

#include <cstdlib>

#include "base/utf8.h"

namespace teskan::server {

std::string_view default_server_address() {
    return TESKAN_DEFAULT_SERVER_URL;
}

bool is_this_machine(std::string_view host) {
    return host == "localhost" || host == "127.0.0.1" || host == "::1" || host == "[::1]" ||
           host.ends_with(".localhost");
}

ServerAddressResult check_server_address(std::optional<std::string_view> variable,
                                         std::string_view fallback) {
    std::string_view chosen = fallback;
    // The variable wins only if it is valid UTF-8 and not blank; TESKAN_URL set to "   " therefore
    // falls back.
    if (variable && is_valid_utf8(*variable) && !trim_white_space(*variable).empty()) chosen = *variable;
    std::string text(trim_white_space(chosen));

    auto parsed = url::Url::parse(text);
    if (!parsed) {
        return ServerAddressResult::refused("TESKAN_URL is not a URL: " + text + " (" +
                                            std::string(url::describe(parsed.error())) + ")");
    }
    url::Url address = std::move(parsed).value();
    std::string_view scheme = address.scheme();
    bool has_host = address.host().has_value();
    bool local = has_host && is_this_machine(address.host_string());

    if (scheme == "http" && !local) {
        return ServerAddressResult::refused("TESKAN_URL must be https unless it is this machine: " + text);
    }
    if (scheme == "http" || scheme == "https") {
        if (!has_host) return ServerAddressResult::refused("TESKAN_URL has no host: " + text);
        return ServerAddressResult::accepted(std::move(address));
    }
    return ServerAddressResult::refused("TESKAN_URL must be http(s), not " + std::string(scheme) + ": " +
                                        text);
}

ServerAddressResult resolve_server_address() {
    const char* value = std::getenv("TESKAN_URL");
    // An unset variable becomes nullopt and takes the fallback.
    return check_server_address(value ? std::optional<std::string_view>(value) : std::nullopt,
                                default_server_address());
}

} // namespace teskan::server
