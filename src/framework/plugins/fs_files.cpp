/*
 * Turns the fs plugin's open options into open(2) flags, opens already canonical paths without
 * following symbolic links, writes whole buffers, and keeps a page's open descriptors in a bounded
 * table. open_canonical runs open_flags first, so a refused combination never reaches the kernel.
 * FileTable pairs a map from id to entry with a list in use order; each entry stores its own list
 * iterator, so get can move it to the back and add can evict from the front, all under one mutex.
 */
#include "framework/plugins/fs_files.h"

#include "base/os_error.h"

#include <cerrno>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace teskan::framework::plugins {

Result<int> open_flags(const OpenOptions& o) {
    if (!o.read && !o.write && !o.append) {
        return Err(std::string("invalid open options: one of read, write and append is needed"));
    }
    bool writes = o.write || o.append;
    if ((o.create || o.create_new || o.truncate) && !writes) {
        return Err(std::string("invalid open options: create, createNew and truncate need write or append"));
    }
    if (o.truncate && o.append) {
        return Err(std::string("invalid open options: truncate and append exclude each other"));
    }
    int flags = O_CLOEXEC;
    // Read with write or append gives O_RDWR, write or append alone O_WRONLY, and read alone
    // O_RDONLY; the first check above leaves no case with none of them.
    flags |= o.read && writes ? O_RDWR : writes ? O_WRONLY : O_RDONLY;
    if (o.append) flags |= O_APPEND;
    if (o.truncate) flags |= O_TRUNC;
    if (o.create_new) {
        flags |= O_CREAT | O_EXCL;
    } else if (o.create) {
        flags |= O_CREAT;
    }
    return flags;
}

Result<UniqueFd> open_canonical(const std::string& path, const OpenOptions& options) {
    Result<int> flags = open_flags(options);
    if (!flags) return Err(std::move(flags).error());
    constexpr mode_t mode = 0666;
    // openat2 refuses a link anywhere in the path; kernels before 5.6 lack it, and there only the last
    // component is held to that (O_NOFOLLOW).
    open_how how{};
    how.flags = static_cast<__u64>(*flags);
    how.mode = (*flags & O_CREAT) ? mode : 0;
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    long fd = -1;
    do {
        fd = syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof how);
    } while (fd < 0 && errno == EINTR);
    // On ENOSYS or EPERM the path is opened again with plain open, where O_NOFOLLOW guards only
    // the last component.
    if (fd < 0 && (errno == ENOSYS || errno == EPERM)) {
        do {
            fd = ::open(path.c_str(), *flags | O_NOFOLLOW, mode);
        } while (fd < 0 && errno == EINTR);
    }
    if (fd < 0) {
        int error = errno;
        // ELOOP is the error that both RESOLVE_NO_SYMLINKS and O_NOFOLLOW give when they meet a
        // link.
        if (error == ELOOP) {
            return Err("cannot open " + path +
                       ": a symbolic link appeared on the way after the scope was checked");
        }
        return Err("cannot open " + path + ": " + os_error_text(error));
    }
    return UniqueFd(static_cast<int>(fd));
}

Result<std::size_t> write_all(int fd, std::span<const std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return Err("cannot write: " + os_error_text(errno));
        }
        done += static_cast<std::size_t>(n);
    }
    return done;
}

std::uint32_t FileTable::add(UniqueFd file) {
    std::lock_guard lock(m_mutex);
    // Evicts from the front of m_order, the least recently used, until there is room; erasing the
    // entry drops the table's shared pointer, while a write that already holds one keeps it. A
    // capacity of 0 sets no limit.
    while (m_capacity > 0 && m_entries.size() >= m_capacity) {
        m_entries.erase(m_order.front());
        m_order.pop_front();
    }
    std::uint32_t rid = m_next++;
    m_order.push_back(rid);
    m_entries.emplace(rid, Entry{std::make_shared<UniqueFd>(std::move(file)), std::prev(m_order.end())});
    return rid;
}

std::shared_ptr<UniqueFd> FileTable::get(std::uint32_t rid) {
    std::lock_guard lock(m_mutex);
    auto it = m_entries.find(rid);
    if (it == m_entries.end()) return nullptr;
    // splice moves the node to the back without invalidating the iterator stored in the entry.
    m_order.splice(m_order.end(), m_order, it->second.position);
    return it->second.file;
}

bool FileTable::close(std::uint32_t rid) {
    std::lock_guard lock(m_mutex);
    auto it = m_entries.find(rid);
    if (it == m_entries.end()) return false;
    m_order.erase(it->second.position);
    m_entries.erase(it);
    return true;
}

std::size_t FileTable::size() const {
    std::lock_guard lock(m_mutex);
    return m_entries.size();
}

} // namespace teskan::framework::plugins
