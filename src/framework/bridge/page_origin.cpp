#include "framework/bridge/page_origin.h"

#include "url/url.h"

namespace teskan::framework {

std::string page_origin(std::string_view url) {
    Result<url::Url, url::ParseError> parsed = url::Url::parse(url);
    if (!parsed || parsed->host_string().empty()) return {};
    url::Origin origin = parsed->origin();
    if (!origin.is_opaque()) return origin.serialize();
    // The URL Standard gives the private scheme, as any scheme it does not know, no origin of its
    // own; the engine writes the one of its address.
    return std::string(parsed->scheme()) + "://" + std::string(parsed->host_with_port());
}

} // namespace teskan::framework
