#pragma once
// Writes to standard error in one piece, under the stream's lock, so that lines from several
// threads never interleave.

#include <string_view>

namespace teskan {

void write_standard_error(std::string_view text);

} // namespace teskan
