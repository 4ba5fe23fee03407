/*
 * Writes the text with one fwrite and a flush while holding the stderr stream lock.
 */
#include "base/standard_error.h"

#include <cstdio>

namespace teskan {

void write_standard_error(std::string_view text) {
    flockfile(stderr);
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
    funlockfile(stderr);
}

} // namespace teskan
