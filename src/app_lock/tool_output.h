#pragma once
// Reading what the fingerprint tools print. Only two facts matter: a line that begins with "- #" after
// leading white space names an enrolled finger; a line containing "verify-match" reports a match.

#include <string>
#include <string_view>
#include <vector>

namespace teskan::app_lock {

// A line ends at "\n"; that "\n" and a "\r" right before it are not part of the line. A last piece
// without "\n" is a line too (and keeps a trailing "\r"); text ending in "\n" has no empty line after it.
std::vector<std::string_view> split_output_lines(std::string_view text);

// The raw bytes are decoded as UTF-8 first, each malformed sequence becoming U+FFFD.
bool lists_enrolled_finger(std::string_view output);

// Whether a line of the output, decoded as above, contains "verify-match", told from output that
// arrives in pieces: only the few bytes a match split between two pieces needs are kept, however much
// the tool writes. Once found, the rest is not looked at.
//
// The raw bytes are searched as they are. "verify-match" is ASCII and holds no line end, so it is in a
// line of the decoded text exactly when it is in the raw bytes: decoding keeps every ASCII byte as it is,
// where it is, and writes none of its own (U+FFFD, like every sequence it keeps, is bytes of 0x80 and up).
class VerifyMatchScan {
  public:
    static constexpr std::string_view match_text = "verify-match";
    // The most bytes kept between pieces.
    static constexpr std::size_t max_kept = match_text.size() - 1;

    void feed(std::string_view piece);
    bool found() const { return m_found; }
    std::size_t kept_bytes() const { return m_tail.size(); }

  private:
    // The end of what came so far, where a match may have begun.
    std::string m_tail;
    bool m_found = false;
};

} // namespace teskan::app_lock
