#include "queue/file_io.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace teskan::queue::detail {

char* ReadBuffer::reserve(std::size_t capacity) {
    if (capacity > m_capacity) {
        auto grown = std::make_unique_for_overwrite<char[]>(capacity);
        if (m_size) std::memcpy(grown.get(), m_data.get(), m_size);
        m_data = std::move(grown);
        m_capacity = capacity;
    }
    return m_data.get();
}

int open_at(int directory_fd, const char* path, int flags, unsigned mode) {
    int fd;
    do {
        fd = ::openat(directory_fd, path, flags | O_CLOEXEC, static_cast<mode_t>(mode));
    } while (fd < 0 && errno == EINTR);
    return fd;
}

int read_whole_file(int directory_fd, const char* path, ReadBuffer& out) {
    // O_NONBLOCK: opening a FIFO would otherwise wait for a writer that may never come.
    // O_NOCTTY: a link to a terminal must not become the shell's controlling terminal.
    UniqueFd fd(open_at(directory_fd, path, O_RDONLY | O_NONBLOCK | O_NOCTTY));
    if (!fd) return errno;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return errno;
    // Only a regular file can hold an entry: a device such as /dev/zero never ends and a FIFO may
    // never answer. The causes are read(2)'s own for a directory and for an object unfit for reading.
    if (S_ISDIR(st.st_mode)) return EISDIR;
    if (!S_ISREG(st.st_mode)) return EINVAL;
    // Entry files are replaced by rename and never written in place, so the size fstat gave is the
    // whole file; reading no further bounds the read even if someone else makes the file grow.
    const auto size = static_cast<std::size_t>(st.st_size);
    out.set_size(0);
    char* data = out.reserve(size);
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = ::read(fd.get(), data + done, size - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    out.set_size(done);
    return 0;
}

int fsync_retrying(int fd) {
    while (::fsync(fd) != 0) {
        if (errno != EINTR) return errno;
    }
    return 0;
}

int chmod_retrying(const char* path, unsigned mode) {
    while (::chmod(path, static_cast<mode_t>(mode)) != 0) {
        if (errno != EINTR) return errno;
    }
    return 0;
}

int lock_exclusive(int fd) {
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) return errno;
    }
    return 0;
}

} // namespace teskan::queue::detail
