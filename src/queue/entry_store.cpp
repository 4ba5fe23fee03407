#include "queue/entry_store.h"

#include "base/byte_array_json.h"
#include "base/file_io.h"
#include "base/os_error.h"
#include "base/utf8.h"
#include "queue/entry_json.h"
#include "queue/file_io.h"
#include "queue/queue_paths.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace teskan::queue {
namespace {

using detail::UniqueFd;

// Big enough that a 40 MiB payload costs few system calls, small enough to stay in cache while it is encoded.
constexpr std::size_t write_chunk_bytes = 512 * 1024;

std::string write_failure(int error) {
    return "could not write the queue entry: " + write_error_text(error);
}

// Streams the encoded entry into the open file.
int write_entry(int fd, std::string_view key, std::string_view kind, std::span<const std::uint8_t> payload) {
    QueueEntryJsonChunks chunks(key, kind, payload);
    // A small entry is written with one call, from a buffer sized to it.
    std::size_t upper_bound =
        key.size() * 6 + kind.size() * 6 + max_byte_array_json_size(payload.size()) + 64;
    std::size_t capacity = std::min(upper_bound, write_chunk_bytes);
    auto buffer = std::make_unique_for_overwrite<char[]>(capacity);
    while (std::size_t n = chunks.next(buffer.get(), capacity)) {
        if (int error = write_all(fd, buffer.get(), n)) return error;
    }
    return 0;
}

} // namespace

Result<void> queue_put(std::string_view identifier, std::string_view key, std::string_view kind,
                       std::span<const std::uint8_t> payload) {
    auto directory = queue_directory(identifier);
    if (!directory) return Err(std::move(directory).error());
    if (payload.size() > max_payload_bytes) return Err(std::string(payload_too_large_message));
    std::size_t kind_characters = count_scalar_values(kind);
    if (kind_characters == 0 || kind_characters > max_kind_characters)
        return err("a queue entry kind must be between 1 and 64 characters");

    if (int error = create_directory_all(*directory))
        return Err("could not create the queue directory: " + os_error_text(error));
    // Entries are the user's offline work: keep them from other local users, even if the bits were widened.
    if (int error = detail::chmod_retrying(directory->c_str(), 0700))
        return Err("could not restrict the queue directory: " + os_error_text(error));
    auto entry_path = queue_entry_path(*directory, key);
    if (!entry_path) return Err(std::move(entry_path).error());

    // Two shells writing one key would share its temporary file: one could empty it while the other
    // writes, or rename it from under the other. The lock on the queue directory lets one put at a time
    // through, in this process or any other, without a lock file among the entries. It goes with the
    // descriptor, so a writer that dies releases it. Where the file system refuses the lock (NFS wants a
    // descriptor open for writing) puts go unguarded, as they did before, rather than failing.
    UniqueFd directory_fd(detail::open_at(AT_FDCWD, directory->c_str(), O_RDONLY | O_DIRECTORY));
    if (!directory_fd) return Err(write_failure(errno));
    detail::lock_exclusive(directory_fd.get());

    // The entry file is only ever replaced whole, by the rename below, so a reader or a crash sees the
    // old entry or the new one. A failed put leaves the temporary file, which the next put of the key reuses.
    std::string partial_path = *entry_path + ".partial";
    UniqueFd fd(detail::open_at(AT_FDCWD, partial_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));
    if (!fd) return Err(write_failure(errno));
    if (int error = write_entry(fd.get(), key, kind, payload)) return Err(write_failure(error));
    if (int error = detail::fsync_retrying(fd.get())) return Err(write_failure(error));
    fd.reset();

    if (std::rename(partial_path.c_str(), entry_path->c_str()) != 0)
        return Err("could not commit the queue entry: " + os_error_text(errno));
    // Until the directory itself is on disk a power cut can undo the rename and lose an acknowledged entry.
    if (int error = detail::fsync_retrying(directory_fd.get()))
        return Err("could not commit the queue entry: " + os_error_text(error));
    return {};
}

Result<std::optional<QueueEntry>> queue_read_entry(std::string_view directory, std::string_view key) {
    auto entry_path = queue_entry_path(directory, key);
    if (!entry_path) return Err(std::move(entry_path).error());
    detail::ReadBuffer buffer;
    if (int error = detail::read_whole_file(AT_FDCWD, entry_path->c_str(), buffer)) {
        if (error == ENOENT) return std::optional<QueueEntry>();
        return Err("could not read the queue entry: " + os_error_text(error));
    }
    // A damaged file is no entry; it stays in place for whoever wants to look at it.
    auto entry = queue_entry_from_json(buffer.view());
    if (!entry) return std::optional<QueueEntry>();
    return std::optional<QueueEntry>(std::move(entry).value());
}

Result<std::optional<QueueEntry>> queue_get(std::string_view identifier, std::string_view key) {
    auto directory = queue_directory(identifier);
    if (!directory) return Err(std::move(directory).error());
    return queue_read_entry(*directory, key);
}

Result<void> queue_remove(std::string_view identifier, std::string_view key) {
    auto directory = queue_directory(identifier);
    if (!directory) return Err(std::move(directory).error());
    auto entry_path = queue_entry_path(*directory, key);
    if (!entry_path) return Err(std::move(entry_path).error());
    if (::unlink(entry_path->c_str()) != 0 && errno != ENOENT)
        return Err("could not remove the queue entry: " + os_error_text(errno));
    return {};
}

} // namespace teskan::queue
