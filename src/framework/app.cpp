/*
 * Builds and runs the GTK application. `AppBuilder::build` initialises GTK, makes the web context
 * and icon from the configuration, then moves the configuration into an `AppShared` that handles
 * on any thread share, and wires a `Bridge` to it. `App::run_return` queues the setup hook and a
 * check for early exits, then runs the GLib main loop until an exit request or the last window's
 * closing quits it. Closed windows are moved aside and freed from an idle source on a later loop
 * turn.
 */
#include "framework/app.h"

#include "base/data_directory.h"
#include "framework/app_internal.h"
#include "framework/color_scheme.h"
#include "framework/main_thread.h"

#include <cstdio>
#include <cstdlib>

namespace teskan::framework {
namespace {

GObjectPtr<GdkPixbuf> make_icon(const std::optional<WindowIcon>& icon) {
    // The pixel buffer must hold exactly 4 bytes per pixel. A 2×3 icon needs 24 bytes, and any
    // other size, or a zero width or height, gives no icon. The row stride is width × 4.
    if (!icon || icon->width == 0 || icon->height == 0 ||
        icon->rgba.size() != std::size_t(icon->width) * icon->height * 4) {
        return nullptr;
    }
    GBytesPtr bytes(g_bytes_new(icon->rgba.data(), icon->rgba.size()));
    return GObjectPtr<GdkPixbuf>(
        gdk_pixbuf_new_from_bytes(bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon->width),
                                  static_cast<int>(icon->height), static_cast<int>(icon->width) * 4));
}

void request_exit(const std::shared_ptr<AppShared>& shared, int code) {
    // The code is stored before the flag. The posted task holds its own reference to `AppShared`,
    // and when the loop is not yet running, the idle check in `run_return` sees the flag instead.
    shared->exit_code.store(code);
    shared->exit_requested.store(true);
    post_to_main([shared] {
        if (g_main_loop_is_running(shared->loop.get())) g_main_loop_quit(shared->loop.get());
    });
}

} // namespace

// --- AppShared and AppHandle ---

AppShared::AppShared(Configuration configuration, std::unique_ptr<StateMap> state_map)
    : config(std::move(configuration)), states(std::move(state_map)),
      authority(config.manifests, config.grants), loop(g_main_loop_new(nullptr, FALSE)) {}

AppShared::~AppShared() = default;

AppHandle::AppHandle(std::shared_ptr<AppShared> shared) : m_shared(std::move(shared)) {}
void AppHandle::exit(int code) const {
    request_exit(m_shared, code);
}
const Configuration& AppHandle::config() const {
    return m_shared->config;
}
const StateMap& AppHandle::states() const {
    return *m_shared->states;
}

Result<std::string> AppHandle::app_data_directory() const {
    return application_data_directory(m_shared->config.identifier);
}

// --- AppMainThread ---

AppMainThread::~AppMainThread() {
    // Windows first: they use the web context and the bridge, and point back at it.
    windows.clear();
    bridge.reset();
}

void AppMainThread::window_destroyed(const std::string& label) {
    // A label that is not open, for example one reported twice, does nothing.
    auto it = windows.find(label);
    if (it == windows.end()) return;
    // The window is not destroyed inside this call but kept in `closed_windows` until the idle
    // source frees it.
    closed_windows.push_back(std::move(it->second));
    windows.erase(it);
    // One idle source serves every window closed before it runs; it clears itself so the next
    // closing creates a new one.
    if (!free_closed_windows) {
        free_closed_windows.reset(g_idle_source_new());
        g_source_set_priority(free_closed_windows.get(), G_PRIORITY_DEFAULT);
        g_source_set_callback(
            free_closed_windows.get(),
            +[](gpointer data) noexcept -> gboolean {
                auto& main_thread = *static_cast<AppMainThread*>(data);
                main_thread.closed_windows.clear();
                main_thread.free_closed_windows.reset();
                return G_SOURCE_REMOVE;
            },
            this, nullptr);
        g_source_attach(free_closed_windows.get(), nullptr);
    }
    // Only when the loop is running; otherwise there is no loop to quit.
    if (windows.empty() && loop_running) g_main_loop_quit(shared->loop.get());
}

// --- AppBuilder ---

AppBuilder::AppBuilder() : m_states(std::make_unique<StateMap>()) {}
AppBuilder::AppBuilder(AppBuilder&&) noexcept = default;
AppBuilder& AppBuilder::operator=(AppBuilder&&) noexcept = default;
AppBuilder::~AppBuilder() = default;

AppBuilder& AppBuilder::invoke_handler(CommandHandler handler) {
    m_handler = std::move(handler);
    return *this;
}

AppBuilder& AppBuilder::command_carriages(CommandCarriages carriages) {
    m_carriages = std::move(carriages);
    return *this;
}

AppBuilder& AppBuilder::setup(SetupHook hook) {
    m_setup = std::move(hook);
    return *this;
}

Result<App> AppBuilder::build(Configuration config) {
    // GLib allows one application name per process; later applications keep the first. The program
    // goes by its identifier, which GTK gives the windows as their X11 class and Wayland app id, so
    // that docks find the desktop entry of that name.
    static bool named = false;
    // Set only by the first build in the process, from the identifier or else the binary name.
    if (!named) {
        const std::string& program = config.identifier.empty() ? config.main_binary_name : config.identifier;
        if (!program.empty()) g_set_prgname(program.c_str());
        if (!config.product_name.empty()) g_set_application_name(config.product_name.c_str());
        named = true;
    }
    if (!gtk_init_check(nullptr, nullptr)) return Err(std::string("cannot open the display"));
    // After GTK's start, which derives a capitalised class from the program name: both parts of the
    // class are the name itself.
    if (const char* program = g_get_prgname()) gdk_set_program_class(program);
    mark_main_thread();

    auto main_thread = std::make_unique<AppMainThread>();
    // Made from the configuration before it is moved into `AppShared` two lines below.
    Result<GObjectPtr<WebKitWebContext>> context = make_web_context(config);
    if (!context) return Err(std::move(context).error());
    main_thread->web_context = std::move(context).value();
    main_thread->default_icon = make_icon(config.default_window_icon);
    main_thread->shared = std::make_shared<AppShared>(std::move(config), std::move(m_states));
    const auto& plugins = main_thread->plugins;
    // The plugin lookup captures a reference to the map in the heap-allocated `AppMainThread`,
    // whose address stays fixed when the `App` moves. The destructor resets the bridge before the
    // map is destroyed.
    main_thread->bridge = std::make_unique<Bridge>(
        AppHandle(main_thread->shared), main_thread->shared->authority, main_thread->shared->config.bridge,
        CallRoutes{std::move(m_handler),
                   [&plugins](std::string_view name) -> const Plugin* {
                       auto it = plugins.find(name);
                       return it == plugins.end() ? nullptr : &it->second;
                   },
                   std::move(m_carriages)});
    main_thread->setup = std::move(m_setup);
    follow_desktop_color_scheme();
    return App(std::move(main_thread));
}

// --- App ---

App::App(std::unique_ptr<AppMainThread> main_thread) : m_main_thread(std::move(main_thread)) {}

App::App(App&& other) noexcept = default;
App& App::operator=(App&& other) noexcept = default;

App::~App() = default;

AppHandle App::handle() const {
    return AppHandle(m_main_thread->shared);
}

void App::run() {
    // Flushes every open output stream, then ends the process with the loop's exit code.
    int code = run_return();
    std::fflush(nullptr);
    std::exit(code);
}

int App::run_return() {
    AppMainThread& main_thread = *m_main_thread;
    // Set on each run so the setup callback can pass this `App`, which may have moved since it was
    // built.
    main_thread.owner = this;
    if (main_thread.setup) {
        // The hook runs once the loop turns, before anything else the loop has queued.
        g_idle_add_full(
            G_PRIORITY_HIGH,
            +[](gpointer data) noexcept -> gboolean {
                guard_callback([&] {
                    auto& target = *static_cast<AppMainThread*>(data);
                    // Moved out and cleared so the hook runs at most once and cannot be queued
                    // again.
                    SetupHook hook = std::move(target.setup);
                    target.setup = nullptr;
                    Result<void> outcome = hook(*target.owner);
                    if (!outcome) panic("failed to set up the application: " + outcome.error());
                });
                return G_SOURCE_REMOVE;
            },
            &main_thread, nullptr);
    }
    // An exit requested before the loop ran, whose quit found no loop to end.
    g_idle_add_full(
        G_PRIORITY_HIGH,
        +[](gpointer data) noexcept -> gboolean {
            auto& shared = *static_cast<AppShared*>(data);
            if (shared.exit_requested.load()) g_main_loop_quit(shared.loop.get());
            return G_SOURCE_REMOVE;
        },
        main_thread.shared.get(), nullptr);
    // `window_destroyed` quits the loop only while this flag is set.
    main_thread.loop_running = true;
    g_main_loop_run(main_thread.shared->loop.get());
    main_thread.loop_running = false;
    return main_thread.shared->exit_code.load();
}

void App::exit(int code) {
    request_exit(m_main_thread->shared, code);
}

Result<void> App::register_plugin(Plugin plugin) {
    AppMainThread& main_thread = *m_main_thread;
    if (plugin.name.empty()) return Err(std::string("a plugin needs a name"));
    if (main_thread.plugins.contains(plugin.name)) {
        return Err("a plugin named `" + plugin.name + "` is already registered");
    }
    // Setup runs before the plugin is added, so a failing setup leaves neither the plugin nor its
    // page script registered.
    if (plugin.setup) {
        // A plugin without a configuration section gets a null JSON value.
        static const acl::Json none;
        const auto& sections = main_thread.shared->config.plugins;
        auto section = sections.find(plugin.name);
        Result<void> started = plugin.setup(*this, section == sections.end() ? none : section->second);
        if (!started) return started;
    }
    if (!plugin.page_script.empty()) main_thread.plugin_scripts.push_back(plugin.page_script);
    // The name is copied first because the plugin itself is moved in the same call.
    std::string name = plugin.name;
    main_thread.plugins.emplace(std::move(name), std::move(plugin));
    return {};
}

acl::Authority& App::authority() {
    return m_main_thread->shared->authority;
}
const Configuration& App::config() const {
    return m_main_thread->shared->config;
}

Result<Window*> App::create_window(WindowDescription description) {
    AppMainThread& main_thread = *m_main_thread;
    if (description.label.empty()) return Err(std::string("a window needs a label"));
    if (main_thread.windows.contains(description.label)) {
        return Err("a window labelled `" + description.label + "` already exists");
    }
    // Without its own label, the web view takes the window's label. The scan over all windows
    // rejects a web-view label that is already in use.
    const std::string& webview_label =
        description.webview_label.empty() ? description.label : description.webview_label;
    for (const auto& [label, window] : main_thread.windows) {
        if (window->webview_label() == webview_label) {
            return Err("a web view labelled `" + webview_label + "` already exists");
        }
    }
    // Copied before `description` is moved into `make_window`.
    std::string label = description.label;
    Result<std::unique_ptr<Window>> made = make_window(main_thread, std::move(description));
    if (!made) return Err(std::move(made).error());
    Window* window = made->get();
    main_thread.windows.emplace(std::move(label), std::move(made).value());
    return window;
}

Window* App::window(std::string_view label) const {
    auto it = m_main_thread->windows.find(label);
    return it == m_main_thread->windows.end() ? nullptr : it->second.get();
}

Result<std::string> App::app_data_directory() const {
    return handle().app_data_directory();
}

} // namespace teskan::framework
