#pragma once
// The paths the fs plugin may reach while the program runs. It starts empty: nothing is reachable
// until something adds a path, such as the file the user picked in the save dialog.
//
// Paths are compared in canonical form: absolute, without "." or empty components, with every
// symbolic link of the part that exists resolved. A path is never accepted with a ".." component,
// so a page cannot climb out of an allowed directory by naming one.

#include "base/result.h"

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace teskan::framework::plugins {

// The canonical form of `path`: the deepest existing part resolved through its symbolic links, the
// rest (which does not exist yet) appended as written. Errors: a relative path, a ".." component, a
// NUL byte, a broken symbolic link, or a failure to look the path up.
Result<std::string> canonical_path(std::string_view path);

// Thread-safe: the dialog adds from the main thread, the fs commands read.
class FsScope {
  public:
    // This one file, which need not exist yet.
    Result<void> allow_file(std::string_view path);
    // The directory and everything below it.
    Result<void> allow_directory(std::string_view path);

    // The canonical path to open when `path` lies inside the scope; otherwise the refusal text,
    // which names the path as the page gave it.
    Result<std::string> resolve(std::string_view path) const;

    bool empty() const;

  private:
    bool contains(const std::string& canonical) const;

    mutable std::mutex m_mutex;
    std::vector<std::string> m_files;       // canonical; guarded by m_mutex
    std::vector<std::string> m_directories; // canonical; guarded by m_mutex
};

// The scope that the default fs and dialog plugins share: one per process, as a process runs one
// application.
std::shared_ptr<FsScope> shared_fs_scope();

} // namespace teskan::framework::plugins
