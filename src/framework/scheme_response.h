#pragma once
// How a request of the private scheme is answered, for the embedded pages and the bridge's lane
// alike. Main thread.

#include "framework/gobject_ptr.h"

#include <webkit2/webkit2.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace teskan::framework {

struct SchemeResponse {
    guint status = 200;
    std::string reason = "OK";
    std::string content_type;
    std::vector<GBytesPtr> body{}; // the chunks, one after the other
    std::vector<std::pair<std::string, std::string>> headers{};
    bool no_store = false;                     // Cache-Control: no-store
    std::optional<std::string> allow_origin{}; // a page of this origin may read the response
};

// The text as one chunk of a body, not copied.
GBytesPtr body_chunk(std::string text);

// Finishes `request` with `response`.
void finish_scheme_request(WebKitURISchemeRequest* request, const SchemeResponse& response);

} // namespace teskan::framework
