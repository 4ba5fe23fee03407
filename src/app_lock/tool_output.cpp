#include "app_lock/tool_output.h"

#include <string>

#include "base/utf8.h"

namespace teskan::app_lock {

std::vector<std::string_view> split_output_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        if (end == std::string_view::npos) {
            lines.push_back(text);
            break;
        }
        std::string_view line = text.substr(0, end);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        text.remove_prefix(end + 1);
    }
    return lines;
}

bool lists_enrolled_finger(std::string_view output) {
    const std::string text = decode_utf8_lossy(output);
    for (std::string_view line : split_output_lines(text))
        if (trim_start_white_space(line).starts_with("- #")) return true;
    return false;
}

bool reports_verify_match(std::string_view output) {
    const std::string text = decode_utf8_lossy(output);
    for (std::string_view line : split_output_lines(text))
        if (line.find("verify-match") != std::string_view::npos) return true;
    return false;
}

} // namespace teskan::app_lock
