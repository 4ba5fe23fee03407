/*
 * Checks keys against the queue's key rules and joins them onto the queue directory, which lies
 * under the platform's application data directory; it also tells entry files apart from other
 * names found there.
 */
#include "queue/queue_paths.h"

#include "base/data_directory.h"

namespace teskan::queue {
namespace {

constexpr std::size_t max_key_bytes = 200;

constexpr bool is_key_character(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '.';
}

} // namespace

Result<std::string> queue_directory(std::string_view identifier) {
    auto data = application_data_directory(identifier);
    if (!data) return Err("this platform has no application data directory: " + data.error());
    return join_path(*data, queue_directory_name);
}

Result<std::string> queue_entry_path(std::string_view directory, std::string_view key) {
    // Length is checked first, then the characters, then relative names, so a 201-byte key made
    // only of dots reports its length.
    if (key.empty() || key.size() > max_key_bytes)
        return err("a queue key must be between 1 and 200 characters");
    for (char c : key) {
        if (!is_key_character(c))
            return err("a queue key may contain only letters, digits, dash, underscore and dot");
    }
    // Keys name files directly in the queue directory: "." and ".." would escape it.
    if (key == "." || key.starts_with("..")) return err("a queue key may not be a relative path");
    std::string name;
    name.reserve(key.size() + entry_extension.size());
    name.append(key).append(entry_extension);
    return join_path(directory, name);
}

bool is_entry_file_name(std::string_view name) {
    std::size_t dot = name.rfind('.');
    // A leading dot alone gives no extension: ".entry" is rejected, "a.b.entry" is accepted, and
    // "a.entry.partial" is rejected because its extension is "partial".
    if (dot == std::string_view::npos || dot == 0 || name == "..") return false;
    return name.substr(dot + 1) == "entry";
}

} // namespace teskan::queue
