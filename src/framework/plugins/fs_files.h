#pragma once
// Opening and writing files for the fs plugin, and the table of files a page holds open.

#include "base/result.h"

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "base/unique_fd.h"

namespace teskan::framework::plugins {

using teskan::UniqueFd;

// How a file is opened; the combinations follow the usual rules: at least one of read, write and
// append; create, create_new and truncate need write access; truncate and append exclude each other.
struct OpenOptions {
    bool read = false;
    bool write = false;
    bool append = false;
    bool truncate = false;
    bool create = false;
    bool create_new = false; // fails when the file exists
};

// The flags for open(2), or why the combination is refused.
Result<int> open_flags(const OpenOptions& options);

// Opens a path that is already canonical (see FsScope::resolve). No symbolic link is followed on the
// way: the scope was checked against this exact path, and a link put in place since must not lead
// elsewhere. New files get mode 0666 less the umask.
Result<UniqueFd> open_canonical(const std::string& path, const OpenOptions& options);

// Writes every byte (teskan::write_all), or says why not in the plugin's words.
Result<std::size_t> write_all(int fd, std::span<const std::uint8_t> bytes);

// The files a page holds open, by resource id. Ids start at 1 and are never reused. A page that may
// open but not close (the grant a hosted page gets) must not run the process out of descriptors: past
// `capacity` open files the one used least recently is closed, and a later write to it is refused.
// Thread-safe.
class FileTable {
  public:
    explicit FileTable(std::size_t capacity = 64) : m_capacity(capacity) {}

    std::uint32_t add(UniqueFd file);
    // The descriptor stays owned by the table; the shared pointer keeps it open during one write even
    // if another thread closes the id meanwhile.
    std::shared_ptr<UniqueFd> get(std::uint32_t rid);
    bool close(std::uint32_t rid);
    std::size_t size() const;

  private:
    using Order = std::list<std::uint32_t>; // least recently used first
    struct Entry {
        std::shared_ptr<UniqueFd> file;
        Order::iterator position;
    };

    mutable std::mutex m_mutex;
    std::size_t m_capacity;
    std::uint32_t m_next = 1;
    std::map<std::uint32_t, Entry> m_entries; // guarded by m_mutex
    Order m_order;                            // guarded by m_mutex
};

} // namespace teskan::framework::plugins
