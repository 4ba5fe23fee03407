/*
 * Turns absolute paths into a canonical form and keeps the allowed files and directories that
 * later requests are checked against. canonical_path splits the path into components and refuses
 * "..". It then shortens the path one component at a time, calling lstat until a prefix exists,
 * resolves that prefix with realpath and appends the remaining components as written. allow_file
 * and allow_directory store canonical results under m_mutex. resolve canonicalizes a request and
 * accepts it only when contains finds an exact file match or a directory prefix that ends at a '/'
 * boundary.
 */
#include "framework/plugins/fs_scope.h"

#include "base/os_error.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <sys/stat.h>

namespace teskan::framework::plugins {
namespace {

// Splits on '/' and drops empty and "." components: "/a//./b/" gives {"a", "b"}. ".." is kept so
// that the caller can refuse it.
std::vector<std::string_view> components(std::string_view path) {
    std::vector<std::string_view> parts;
    std::size_t at = 0;
    while (at < path.size()) {
        std::size_t end = path.find('/', at);
        if (end == std::string_view::npos) end = path.size();
        std::string_view part = path.substr(at, end - at);
        if (!part.empty() && part != ".") parts.push_back(part);
        at = end + 1;
    }
    return parts;
}

// Rebuilds an absolute path from the first count components: {"a", "b"} with count 1 gives "/a",
// and count 0 gives "/".
std::string joined(const std::vector<std::string_view>& parts, std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
        out += '/';
        out += parts[i];
    }
    return out.empty() ? "/" : out;
}

// Lets unique_ptr release the buffer that realpath allocates with malloc when it is given a null
// buffer.
struct FreeDeleter {
    void operator()(char* p) const noexcept { std::free(p); }
};

std::string refused(std::string_view path, std::string_view why) {
    return "forbidden path: " + std::string(path) + " " + std::string(why);
}

} // namespace

Result<std::string> canonical_path(std::string_view path) {
    // Tested first, because front() below needs at least one character.
    if (path.empty()) return Err(std::string("forbidden path: the path is empty"));
    // A NUL would cut the string short at c_str(), so lstat and realpath would look up a different
    // path from the one checked here.
    if (path.find('\0') != std::string_view::npos) return Err(refused(path, "contains a NUL byte"));
    if (path.front() != '/') return Err(refused(path, "is not absolute"));
    std::vector<std::string_view> parts = components(path);
    for (std::string_view part : parts) {
        // Refused outright rather than folded away: "a/link/.." means something else to the kernel
        // than to a lexical rule, and a scope check must agree with what open() will do.
        if (part == "..") return Err(refused(path, "contains a \"..\" component"));
    }
    // The deepest part that exists decides where the path really leads; below it nothing exists, so
    // nothing there can be a link.
    for (std::size_t count = parts.size();; --count) {
        std::string prefix = joined(parts, count);
        struct stat info {};
        // lstat does not follow a final link, so a dangling link still counts as existing here;
        // realpath then fails with ENOENT, which becomes the broken-link refusal.
        if (lstat(prefix.c_str(), &info) == 0) {
            std::unique_ptr<char, FreeDeleter> real(realpath(prefix.c_str(), nullptr));
            if (!real) {
                int error = errno;
                if (error == ENOENT) return Err(refused(path, "leads through a broken symbolic link"));
                return Err(refused(path, "cannot be resolved: " + os_error_text(error)));
            }
            std::string out = real.get();
            // With /tmp/new/f.txt missing below an existing /tmp that resolves to /private/tmp,
            // the result is /private/tmp/new/f.txt; the "/" test avoids "//" when realpath returns
            // the root.
            for (std::size_t i = count; i < parts.size(); ++i) {
                if (out != "/") out += '/';
                out += parts[i];
            }
            return out;
        }
        // Only ENOENT moves on to a shorter prefix; any other lstat failure, such as EACCES,
        // refuses the path.
        int error = errno;
        if (error != ENOENT) return Err(refused(path, "cannot be resolved: " + os_error_text(error)));
        // Tested after the failed lookup of "/", so the unsigned counter never wraps below zero.
        if (count == 0) return Err(refused(path, "cannot be resolved: " + os_error_text(ENOENT)));
    }
}

Result<void> FsScope::allow_file(std::string_view path) {
    Result<std::string> canonical = canonical_path(path);
    // Canonicalization happens before the lock is taken, so no file system call runs while m_mutex
    // is held.
    if (!canonical) return Err(std::move(canonical).error());
    std::lock_guard lock(m_mutex);
    // Duplicates are not filtered out; contains returns at the first match, so a repeat only
    // lengthens the scan.
    m_files.push_back(std::move(canonical).value());
    return {};
}

Result<void> FsScope::allow_directory(std::string_view path) {
    Result<std::string> canonical = canonical_path(path);
    if (!canonical) return Err(std::move(canonical).error());
    std::lock_guard lock(m_mutex);
    m_directories.push_back(std::move(canonical).value());
    return {};
}

Result<std::string> FsScope::resolve(std::string_view path) const {
    Result<std::string> canonical = canonical_path(path);
    if (!canonical) return canonical;
    // The refusal names the path as the page gave it, not its canonical form.
    if (!contains(*canonical)) return Err(refused(path, "is not inside the fs plugin's scope"));
    return canonical;
}

bool FsScope::empty() const {
    std::lock_guard lock(m_mutex);
    return m_files.empty() && m_directories.empty();
}

std::shared_ptr<FsScope> shared_fs_scope() {
    // A function-local static is built once on first use, with thread-safe initialization, and
    // every caller gets the same instance.
    static const std::shared_ptr<FsScope> scope = std::make_shared<FsScope>();
    return scope;
}

bool FsScope::contains(const std::string& canonical) const {
    std::lock_guard lock(m_mutex);
    for (const std::string& file : m_files)
        if (canonical == file) return true;
    for (const std::string& directory : m_directories) {
        if (canonical == directory) return true;
        // The '/' boundary keeps "/home/ab" outside a scope of "/home/a". A directory of "/"
        // admits every canonical path, since each one starts with '/'.
        if (directory == "/" || (canonical.size() > directory.size() && canonical.starts_with(directory) &&
                                 canonical[directory.size()] == '/')) {
            return true;
        }
    }
    return false;
}

} // namespace teskan::framework::plugins
