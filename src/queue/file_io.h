#pragma once
// Thin POSIX helpers for the queue: every call repeats on EINTR and reports failure as an errno value.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "base/unique_fd.h"

namespace teskan::queue::detail {

using teskan::UniqueFd;

// A growable byte buffer that is not zeroed: file contents overwrite it straight away.
class ReadBuffer {
  public:
    std::string_view view() const { return {m_data.get(), m_size}; }
    char* reserve(std::size_t capacity); // keeps the contents
    void set_size(std::size_t size) { m_size = size; }

  private:
    std::unique_ptr<char[]> m_data;
    std::size_t m_size = 0;
    std::size_t m_capacity = 0;
};

// Opens path relative to directory_fd (AT_FDCWD for the working directory); -1 with errno set on failure.
int open_at(int directory_fd, const char* path, int flags, unsigned mode = 0);

// Reads a whole regular file, following a symbolic link, without ever blocking: anything else is refused
// with EISDIR for a directory and EINVAL for the rest. Returns 0 or the errno of the failed step.
int read_whole_file(int directory_fd, const char* path, ReadBuffer& out);

int fsync_retrying(int fd);
int chmod_retrying(const char* path, unsigned mode);

// Waits for an exclusive advisory lock (flock) on fd, held until the open file description closes.
int lock_exclusive(int fd);

} // namespace teskan::queue::detail
