#pragma once
// A cheap, copyable handle to the running application, usable from any thread.

#include "base/result.h"
#include "framework/state_map.h"

#include <memory>
#include <string>

namespace teskan::framework {

struct Configuration;
struct AppShared; // the thread-safe part of the application, shared by its handles

class AppHandle {
  public:
    explicit AppHandle(std::shared_ptr<AppShared> shared);

    // The managed state of type T, or null when none was registered.
    template <class T> T* state() const { return states().template get<T>(); }

    // Ends the event loop; the process then exits with `code`. Any thread.
    void exit(int code) const;

    const Configuration& config() const;

    // The user's data directory joined with the configuration's identifier; the error is the cause
    // when there is no user data directory.
    Result<std::string> app_data_directory() const;

  private:
    const StateMap& states() const;
    std::shared_ptr<AppShared> m_shared;
};

} // namespace teskan::framework
