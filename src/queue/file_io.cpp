#include "queue/file_io.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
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
    UniqueFd fd(open_at(directory_fd, path, O_RDONLY));
    if (!fd) return errno;
    // A buffer reused across a listing usually holds the whole file already: then no fstat is needed.
    // Otherwise ask the file its size once, so that a large entry is not read through many regrowths.
    std::size_t size = 0;
    bool asked_size = false;
    char* data = out.reserve(out.capacity());
    out.set_size(0);
    for (;;) {
        if (size == out.capacity()) {
            std::size_t wanted = std::max<std::size_t>(out.capacity() * 2, 4096);
            // One byte more than the file, so the read that finds its end needs no regrowth.
            struct stat st {};
            if (!asked_size && ::fstat(fd.get(), &st) == 0 && st.st_size >= 0)
                wanted = std::max(wanted, static_cast<std::size_t>(st.st_size) + 1);
            asked_size = true;
            out.set_size(size);
            data = out.reserve(wanted);
        }
        ssize_t n = ::read(fd.get(), data + size, out.capacity() - size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) break;
        size += static_cast<std::size_t>(n);
    }
    out.set_size(size);
    return 0;
}

int write_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return -1;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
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

namespace {

bool is_directory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The path without its last component: "a/b" -> "a", "/a" -> "/", "a" -> "".
std::string_view parent_of(std::string_view path) {
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return {};
    if (slash == 0) return path.substr(0, 1);
    return path.substr(0, slash);
}

int make_directory(const std::string& path) {
    if (::mkdir(path.c_str(), 0777) == 0) return 0;
    int error = errno;
    return is_directory(path) ? 0 : error;
}

} // namespace

int create_directory_all(std::string_view path) {
    if (path.empty()) return 0;
    std::string owned(path);
    if (::mkdir(owned.c_str(), 0777) == 0) return 0;
    int error = errno;
    if (error != ENOENT) return is_directory(owned) ? 0 : error;
    // Usually only the last few components are missing: make the parents first, then try again.
    std::string_view parent = parent_of(path);
    if (parent == path) return error;
    if (int parent_error = create_directory_all(parent)) return parent_error;
    return make_directory(owned);
}

int sync_directory(const char* path) {
    UniqueFd fd(open_at(AT_FDCWD, path, O_RDONLY | O_DIRECTORY));
    if (!fd) return errno;
    return fsync_retrying(fd.get());
}

} // namespace teskan::queue::detail
