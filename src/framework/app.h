#pragma once
// The application: built once from a configuration, then run on the main thread.

#include "base/result.h"
#include "framework/acl/authority.h"
#include "framework/app_handle.h"
#include "framework/command.h"
#include "framework/configuration.h"
#include "framework/plugin.h"
#include "framework/state_map.h"
#include "framework/window.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace teskan::framework {

class App;
// Runs once, on the main thread, when the event loop is ready and before any window exists. An
// error is fatal: a panic saying that setting up the application failed, with the error.
using SetupHook = std::function<Result<void>(App&)>;

struct AppMainThread; // the main-thread part of the application

class AppBuilder {
  public:
    // The framework's defaults.
    AppBuilder();
    AppBuilder(AppBuilder&&) noexcept;
    AppBuilder& operator=(AppBuilder&&) noexcept;
    ~AppBuilder();

    // Registers managed state by its type; a second registration of a type panics.
    template <class T> AppBuilder& manage(T value) {
        m_states->emplace<T>(std::move(value));
        return *this;
    }
    // The same, constructing the object in place (for types that cannot move, such as a Mutex).
    template <class T, class... Args> AppBuilder& manage_in_place(Args&&... args) {
        m_states->emplace<T>(std::forward<Args>(args)...);
        return *this;
    }

    // The handler of the program's own commands (bare command names).
    AppBuilder& invoke_handler(CommandHandler handler);
    // How the bridge carries the handler's commands that need more than JSON text as it comes.
    AppBuilder& command_carriages(CommandCarriages carriages);
    AppBuilder& setup(SetupHook hook);

    // Initialises GTK on the calling thread, which becomes the main thread. Errors: no display, a
    // web context that cannot be made.
    Result<App> build(Configuration config);

  private:
    std::unique_ptr<StateMap> m_states;
    CommandHandler m_handler;
    CommandCarriages m_carriages;
    SetupHook m_setup;
};

class App {
  public:
    App(App&&) noexcept;
    App& operator=(App&&) noexcept;
    ~App(); // closes the windows that are still open

    AppHandle handle() const;
    template <class T> T* state() const { return handle().state<T>(); }

    // Runs the event loop on the calling thread, running the setup hook first, until exit() is
    // called or the last window closes; then ends the process with the exit code.
    [[noreturn]] void run();
    // The same, returning the exit code instead of ending the process.
    int run_return();
    // Ends the event loop with this exit code (0 unless told otherwise). Any thread.
    void exit(int code);

    // Runs the plugin's setup and adds the plugin when it succeeds. A name registered already is an
    // error.
    Result<void> register_plugin(Plugin plugin);
    acl::Authority& authority();
    const Configuration& config() const;

    // A second window, or web view, with a label in use is an error.
    Result<Window*> create_window(WindowDescription description);
    // The open window with that label, or null.
    Window* window(std::string_view label) const;

    Result<std::string> app_data_directory() const;

  private:
    friend class AppBuilder;
    explicit App(std::unique_ptr<AppMainThread> main_thread);
    std::unique_ptr<AppMainThread> m_main_thread;
};

} // namespace teskan::framework
