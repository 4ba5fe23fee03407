#pragma once
// The text of a failed operating-system call: the system's description, then " (os error N)".

#include <cerrno>
#include <string>

namespace teskan {

std::string os_error_text(int errnum);
inline std::string last_os_error_text() {
    return os_error_text(errno);
}

} // namespace teskan
