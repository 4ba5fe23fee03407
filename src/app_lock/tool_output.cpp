/*
 * Reads fingerprint-tool output: lines are cut as views into the given text, and VerifyMatchScan
 * looks for the match text across pieces, carrying only a short tail between calls.
 */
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
    // The line views borrow from `text`, so it must outlive the loop below.
    const std::string text = decode_utf8_lossy(output);
    for (std::string_view line : split_output_lines(text))
        if (trim_start_white_space(line).starts_with("- #")) return true;
    return false;
}

void VerifyMatchScan::feed(std::string_view piece) {
    // Once found, every later piece is ignored and the tail stays empty.
    if (m_found || piece.empty()) return;
    // A match begun in the tail ends within the piece's first max_kept bytes.
    m_tail.append(piece.substr(0, max_kept));
    // Searching the whole piece too catches a match lying past its first max_kept bytes.
    if (m_tail.find(match_text) != std::string::npos || piece.find(match_text) != std::string_view::npos) {
        m_found = true;
        m_tail.clear();
        return;
    }
    // Only the last max_kept (11) bytes can begin a match that ends in the next piece: a 20-byte
    // piece replaces the tail with its own last 11 bytes.
    if (piece.size() >= max_kept)
        m_tail.assign(piece.substr(piece.size() - max_kept));
    else if (m_tail.size() > max_kept)
        m_tail.erase(0, m_tail.size() - max_kept);
}

} // namespace teskan::app_lock
