#pragma once
// The file loops every writer of files needs: writing a whole buffer and making a directory with its
// parents. Failures are errno values, so each caller words its own message.

#include <cstddef>
#include <string>
#include <string_view>

namespace teskan {

// What write_all returns when a write accepted no bytes: trying again would loop for ever.
inline constexpr int write_accepted_nothing = -1;

// Writes all of data, going on after short writes and repeating interrupted ones. Returns 0, the errno
// of the write that failed, or write_accepted_nothing.
int write_all(int fd, const void* data, std::size_t size);

// The cause of a failed write_all: the system's description of the errno with its number, or "failed to
// write whole buffer".
std::string write_error_text(int error);

// mkdir -p with mode 0777 less the umask; a path that already is a directory (or a link to one) counts
// as created. Returns 0 or the errno of the step that failed.
int create_directory_all(std::string_view path);

} // namespace teskan
