#pragma once
// The server the shell opens: TESKAN_URL, or the built-in default, checked before anything is built.

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "url/url.h"

namespace teskan::server {

// An accepted address, or the message that says why it was refused.
class ServerAddressResult {
  public:
    static ServerAddressResult accepted(url::Url url) { return ServerAddressResult(std::move(url)); }
    static ServerAddressResult refused(std::string message) {
        return ServerAddressResult(std::move(message));
    }

    bool is_accepted() const { return std::holds_alternative<url::Url>(m_value); }
    const url::Url& url() const { return std::get<url::Url>(m_value); }
    const std::string& refusal() const { return std::get<std::string>(m_value); }

  private:
    explicit ServerAddressResult(std::variant<url::Url, std::string> value) : m_value(std::move(value)) {}
    std::variant<url::Url, std::string> m_value;
};

// The https address of the hosted service, fixed when the shell is built.
std::string_view default_server_address();

// Reads TESKAN_URL and settles the address. Prints nothing.
ServerAddressResult resolve_server_address();

// The same rules for a given value of TESKAN_URL (nullopt: unset); bytes need not be UTF-8.
ServerAddressResult check_server_address(std::optional<std::string_view> variable, std::string_view fallback);

// Whether a serialised host names this machine: localhost, 127.0.0.1, ::1, [::1], or *.localhost.
bool is_this_machine(std::string_view host);

} // namespace teskan::server
