#pragma once
// The answer to one call from a page: success or failure, each with a value as JSON text. Commands
// and tasks make it; the framework's reply handle sends it.

#include <string>
#include <string_view>

namespace teskan {

struct JsonReply {
    bool ok = false;
    std::string json; // what the page's promise resolves with, or rejects with (no Error wrapper)

    static JsonReply success(std::string json) { return {true, std::move(json)}; }
    static JsonReply failure(std::string json) { return {false, std::move(json)}; }
    // The value is a JSON string with this text.
    static JsonReply success_text(std::string_view text);
    static JsonReply failure_text(std::string_view text);

    bool operator==(const JsonReply&) const = default;
};

} // namespace teskan
