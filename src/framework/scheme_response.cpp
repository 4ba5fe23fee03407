/*
 * Turns a SchemeResponse into a WebKit scheme response. The body chunks are queued on one memory
 * input stream without being copied, and their total size is given as the length. Status, reason,
 * content type and headers are then set before the request is finished. body_chunk keeps each text
 * alive on the heap for as long as its GBytes.
 */
#include "framework/scheme_response.h"

#include <libsoup/soup.h>

namespace teskan::framework {

GBytesPtr body_chunk(std::string text) {
    // The string is moved to the heap; the GBytes points into its buffer, and the free function
    // deletes the string when the bytes are released.
    auto* owned = new std::string(std::move(text));
    return GBytesPtr(g_bytes_new_with_free_func(
        owned->data(), owned->size(), +[](gpointer data) noexcept { delete static_cast<std::string*>(data); },
        owned));
}

void finish_scheme_request(WebKitURISchemeRequest* request, const SchemeResponse& response) {
    GObjectPtr<GInputStream> stream(g_memory_input_stream_new());
    gint64 size = 0;
    for (const GBytesPtr& chunk : response.body) {
        g_memory_input_stream_add_bytes(G_MEMORY_INPUT_STREAM(stream.get()), chunk.get());
        // Sizes are summed so the response declares the full length; chunks of 10 and 5 bytes give
        // 15.
        size += static_cast<gint64>(g_bytes_get_size(chunk.get()));
    }
    GObjectPtr<WebKitURISchemeResponse> reply(webkit_uri_scheme_response_new(stream.get(), size));
    webkit_uri_scheme_response_set_status(reply.get(), response.status, response.reason.c_str());
    webkit_uri_scheme_response_set_content_type(reply.get(), response.content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    // The fixed headers go in before response.headers; append adds values rather than replacing
    // them, so a custom header of the same name appears in addition.
    if (response.no_store) soup_message_headers_append(headers, "Cache-Control", "no-store");
    if (response.allow_origin)
        soup_message_headers_append(headers, "Access-Control-Allow-Origin", response.allow_origin->c_str());
    for (const auto& [name, value] : response.headers)
        soup_message_headers_append(headers, name.c_str(), value.c_str());
    webkit_uri_scheme_response_set_http_headers(reply.get(), headers); // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, reply.get());
}

} // namespace teskan::framework
