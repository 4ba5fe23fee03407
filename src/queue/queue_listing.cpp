#include "queue/queue_listing.h"

#include "base/os_error.h"
#include "base/utf8.h"
#include "queue/entry_json.h"
#include "queue/file_io.h"
#include "queue/queue_paths.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>

namespace teskan::queue {
namespace {

struct DirCloser {
    void operator()(DIR* dir) const noexcept { ::closedir(dir); }
};
using DirPtr = std::unique_ptr<DIR, DirCloser>;

// Opens the queue directory for listing: null with error 0 when it does not exist.
Result<DirPtr> open_queue_directory(std::string_view identifier) {
    auto directory = queue_directory(identifier);
    if (!directory) return Err(std::move(directory).error());
    detail::UniqueFd fd(detail::open_at(AT_FDCWD, directory->c_str(), O_RDONLY | O_DIRECTORY));
    if (!fd) {
        if (errno == ENOENT) return DirPtr();
        return Err("could not read the queue directory: " + os_error_text(errno));
    }
    DirPtr dir(::fdopendir(fd.get()));
    if (!dir) return Err("could not read the queue directory: " + os_error_text(errno));
    fd.release();
    return dir;
}

// Calls visit(name) for each entry file name, in the order the system lists them.
// A listing error ends the walk: what was seen so far stands.
template <class Visit> void for_each_entry_name(DIR* dir, Visit visit) {
    for (;;) {
        errno = 0;
        const dirent* item = ::readdir(dir);
        if (!item) return;
        const char* name = item->d_name;
        if (is_entry_file_name(name)) visit(name);
    }
}

} // namespace

Result<std::vector<QueueEntry>> queue_list(std::string_view identifier,
                                           std::optional<std::string_view> kind) {
    auto dir = open_queue_directory(identifier);
    if (!dir) return Err(std::move(dir).error());
    std::vector<QueueEntry> entries;
    if (!*dir) return entries;

    int directory_fd = ::dirfd(dir->get());
    detail::ReadBuffer buffer;
    for_each_entry_name(dir->get(), [&](const char* name) {
        if (detail::read_whole_file(directory_fd, name, buffer) != 0) return;
        auto entry = queue_entry_from_json(buffer.view());
        if (!entry) return;
        // Filtering before a stable sort keeps the same order as filtering after it.
        if (kind && entry->kind != *kind) return;
        entries.push_back(std::move(entry).value());
    });
    // Sort positions rather than entries, so each entry is moved once.
    std::vector<std::size_t> order(entries.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return entries[a].key < entries[b].key; });
    std::vector<QueueEntry> sorted;
    sorted.reserve(entries.size());
    for (std::size_t i : order)
        sorted.push_back(std::move(entries[i]));
    return sorted;
}

Result<QueueStats> queue_stats(std::string_view identifier) {
    auto dir = open_queue_directory(identifier);
    if (!dir) return Err(std::move(dir).error());
    QueueStats stats;
    if (!*dir) return stats;

    int directory_fd = ::dirfd(dir->get());
    for_each_entry_name(dir->get(), [&](const char* name) {
        struct stat st {};
        if (::fstatat(directory_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return;
        stats.entries += 1;
        stats.bytes_used += static_cast<std::uint64_t>(st.st_size);
    });
    return stats;
}

Result<std::string> queue_location(std::string_view identifier) {
    auto directory = queue_directory(identifier);
    if (!directory) return Err(std::move(directory).error());
    return decode_utf8_lossy(*directory);
}

} // namespace teskan::queue
