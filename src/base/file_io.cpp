/*
 * Writes whole buffers and creates directory chains on top of raw POSIX calls, reporting every
 * failure as an errno value or write_accepted_nothing. write_all loops over write until each byte
 * is accepted, and write_error_text turns its result into words. create_directory_all tries mkdir
 * on the full path first and recurses into the parent only on ENOENT, so an existing chain costs
 * one call.
 */
#include "base/file_io.h"

#include "base/os_error.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace teskan {

int write_all(int fd, const void* data, std::size_t size) {
    const char* next = static_cast<const char*>(data);
    while (size > 0) {
        // A short write advances past what was taken: 10 of 25 bytes accepted leaves 15 for the
        // next call.
        ssize_t n = ::write(fd, next, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        // A zero return would make the loop spin without progress, so it ends here.
        if (n == 0) return write_accepted_nothing;
        next += n;
        size -= static_cast<std::size_t>(n);
    }
    return 0;
}

std::string write_error_text(int error) {
    return error == write_accepted_nothing ? std::string("failed to write whole buffer")
                                           : os_error_text(error);
}

namespace {

bool is_directory(const std::string& path) {
    struct stat st {};
    // stat follows symbolic links, so a link to a directory counts as one.
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The path without its last component: "a/b" -> "a", "/a" -> "/", "a" -> "".
std::string_view parent_of(std::string_view path) {
    // Trailing slashes go first so that "a/b/" gives "a"; a lone "/" is kept.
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
    // Another process may have made the directory since the first attempt. A directory there
    // counts as success, while a file there returns mkdir's errno.
    return is_directory(path) ? 0 : error;
}

} // namespace

int create_directory_all(std::string_view path) {
    if (path.empty()) return 0;
    std::string owned(path);
    if (::mkdir(owned.c_str(), 0777) == 0) return 0;
    int error = errno;
    // Any failure other than a missing parent, such as EEXIST, is success only if a directory now
    // stands at the path.
    if (error != ENOENT) return is_directory(owned) ? 0 : error;
    // Usually only the last few components are missing: make the parents first, then try again.
    std::string_view parent = parent_of(path);
    // Stops the recursion when no shorter parent exists, as for "/".
    if (parent == path) return error;
    // A relative path such as "a" has the parent "", which returns 0 at once because the current
    // directory exists.
    if (int parent_error = create_directory_all(parent)) return parent_error;
    return make_directory(owned);
}

} // namespace teskan
