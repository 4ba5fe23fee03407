#pragma once
// The origin a lane request must come from. No GTK here.

#include <string>
#include <string_view>

namespace teskan::framework {

// "scheme://host[:port]", as the engine writes a request's Origin header for a page at `url` (no
// default port of http or https); empty when the URL has no host.
std::string page_origin(std::string_view url);

} // namespace teskan::framework
