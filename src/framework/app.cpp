#include "framework/app.h"

#include "base/data_directory.h"
#include "framework/app_internal.h"
#include "framework/color_scheme.h"
#include "framework/main_thread.h"
#include "framework/private_scheme.h"
#include "framework/random_token.h"
#include "framework/router.h"

#include <cstdio>
#include <cstdlib>

namespace teskan::framework {
namespace {

bool is_embedded_page(std::string_view page_url) {
    if (!page_url.starts_with(private_scheme_origin)) return false;
    std::string_view rest = page_url.substr(private_scheme_origin.size());
    return rest.empty() || rest.front() == '/';
}

GObjectPtr<GdkPixbuf> make_icon(const std::optional<WindowIcon>& icon) {
    if (!icon || icon->width == 0 || icon->height == 0 ||
        icon->rgba.size() != std::size_t(icon->width) * icon->height * 4) {
        return nullptr;
    }
    GBytesPtr bytes(g_bytes_new(icon->rgba.data(), icon->rgba.size()));
    return GObjectPtr<GdkPixbuf>(
        gdk_pixbuf_new_from_bytes(bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon->width),
                                  static_cast<int>(icon->height), static_cast<int>(icon->width) * 4));
}

void request_exit(const std::shared_ptr<AppCore>& core, int code) {
    core->exit_code.store(code);
    core->exit_requested.store(true);
    post_to_main([core] {
        if (g_main_loop_is_running(core->loop.get())) g_main_loop_quit(core->loop.get());
    });
}

} // namespace

// --- AppCore and AppHandle ---

AppCore::AppCore(Configuration configuration, std::unique_ptr<StateMap> state_map, std::string key)
    : config(std::move(configuration)), states(std::move(state_map)),
      authority(config.manifests, config.grants), invoke_key(std::move(key)),
      loop(g_main_loop_new(nullptr, FALSE)) {}

AppCore::~AppCore() = default;

AppHandle::AppHandle(std::shared_ptr<AppCore> core) : m_core(std::move(core)) {}
void AppHandle::exit(int code) const {
    request_exit(m_core, code);
}
acl::Authority& AppHandle::authority() const {
    return m_core->authority;
}
const Configuration& AppHandle::config() const {
    return m_core->config;
}
const StateMap& AppHandle::states() const {
    return *m_core->states;
}

Result<std::string> AppHandle::app_data_directory() const {
    return application_data_directory(m_core->config.identifier);
}

WebViewRef::WebViewRef(AppHandle app, std::string window_label, std::string webview_label,
                       std::string page_url)
    : m_app(std::move(app)), m_window_label(std::move(window_label)),
      m_webview_label(std::move(webview_label)), m_page_url(std::move(page_url)) {}

// --- AppRuntime ---

AppRuntime::~AppRuntime() {
    // Windows first: they use the web context and point back at this runtime.
    windows.clear();
}

void AppRuntime::receive(const WindowParts& from, JSCValue* message, WebKitScriptMessageReply* reply) {
    Result<GBytes*> posted = message_text(message);
    GBytesPtr posted_bytes(posted ? *posted : nullptr);
    std::string_view text = posted_bytes ? bytes_view(posted_bytes.get()) : std::string_view();
    // The key is checked before anything else is read: a message without it reaches neither the
    // access check nor a handler.
    if (!posted_bytes || !invoke_key_matches(core->invoke_key, message_key(text))) {
        webkit_script_message_reply_return_error_message(reply,
                                                         "the call does not carry this run's invoke key");
        return;
    }
    Result<BridgeMessage> read = parse_message(text);
    posted_bytes.reset(); // the call has its own copy; a large page text need not wait for the reply
    if (!read) {
        webkit_script_message_reply_return_error_message(reply, read.error().c_str());
        return;
    }
    BridgeMessage& body = *read;
    const char* uri = webkit_web_view_get_uri(from.webview);
    std::string page_url = uri ? uri : "";
    acl::Caller caller{from.label, from.webview_label, page_url, is_embedded_page(page_url)};
    CommandCall call{
        InvokeMessage{WebViewRef(AppHandle(core), from.label, from.webview_label, std::move(page_url)),
                      std::move(body.command), std::move(body.payload), std::move(body.headers)},
        script_reply_handle(reply, jsc_value_get_context(message)),
        {},
    };
    route_call(std::move(call), caller, core->authority, handler,
               [this](std::string_view name) -> const Plugin* {
                   auto it = plugins.find(name);
                   return it == plugins.end() ? nullptr : &it->second;
               });
}

void AppRuntime::window_destroyed(const std::string& label) {
    auto it = windows.find(label);
    if (it == windows.end()) return;
    // GTK is still inside the window's destruction: the object goes from a later idle callback,
    // while the label is free at once.
    auto* closing = it->second.release();
    windows.erase(it);
    g_idle_add_full(
        G_PRIORITY_DEFAULT, +[](gpointer) noexcept -> gboolean { return G_SOURCE_REMOVE; }, closing,
        +[](gpointer data) noexcept { delete static_cast<Window*>(data); });
    if (windows.empty() && loop_running) g_main_loop_quit(core->loop.get());
}

// --- AppBuilder ---

AppBuilder::AppBuilder() : m_states(std::make_unique<StateMap>()), m_invoke_key(random_token(32)) {}
AppBuilder::AppBuilder(AppBuilder&&) noexcept = default;
AppBuilder& AppBuilder::operator=(AppBuilder&&) noexcept = default;
AppBuilder::~AppBuilder() = default;

AppBuilder& AppBuilder::invoke_handler(CommandHandler handler) {
    m_handler = std::move(handler);
    return *this;
}

AppBuilder& AppBuilder::setup(SetupHook hook) {
    m_setup = std::move(hook);
    return *this;
}

Result<App, Error> AppBuilder::build(Configuration config) {
    // GLib allows one application name per process; later applications keep the first.
    static bool named = false;
    if (!named) {
        if (!config.main_binary_name.empty()) g_set_prgname(config.main_binary_name.c_str());
        if (!config.product_name.empty()) g_set_application_name(config.product_name.c_str());
        named = true;
    }
    if (!gtk_init_check(nullptr, nullptr)) return Err(std::string("cannot open the display"));
    mark_main_thread();

    auto runtime = std::make_unique<AppRuntime>();
    Result<GObjectPtr<WebKitWebContext>> context = make_web_context(config);
    if (!context) return Err(std::move(context).error());
    runtime->web_context = std::move(context).value();
    runtime->default_icon = make_icon(config.default_window_icon);
    runtime->core =
        std::make_shared<AppCore>(std::move(config), std::move(m_states), std::move(m_invoke_key));
    runtime->handler = std::move(m_handler);
    runtime->setup = std::move(m_setup);
    follow_desktop_color_scheme();
    return App(std::move(runtime));
}

// --- App ---

App::App(std::unique_ptr<AppRuntime> runtime) : m_runtime(std::move(runtime)) {}

App::App(App&& other) noexcept = default;
App& App::operator=(App&& other) noexcept = default;

App::~App() = default;

AppHandle App::handle() const {
    return AppHandle(m_runtime->core);
}

void App::run() {
    int code = run_return();
    std::fflush(nullptr);
    std::exit(code);
}

int App::run_return() {
    AppRuntime& runtime = *m_runtime;
    runtime.owner = this;
    if (runtime.setup) {
        // The hook runs once the loop turns, before anything else the loop has queued.
        g_idle_add_full(
            G_PRIORITY_HIGH,
            +[](gpointer data) noexcept -> gboolean {
                guard_callback([&] {
                    auto& rt = *static_cast<AppRuntime*>(data);
                    SetupHook hook = std::move(rt.setup);
                    rt.setup = nullptr;
                    Result<void> outcome = hook(*rt.owner);
                    if (!outcome) panic("failed to set up the application: " + outcome.error());
                });
                return G_SOURCE_REMOVE;
            },
            &runtime, nullptr);
    }
    // An exit requested before the loop ran, whose quit found no loop to end.
    g_idle_add_full(
        G_PRIORITY_HIGH,
        +[](gpointer data) noexcept -> gboolean {
            auto& core = *static_cast<AppCore*>(data);
            if (core.exit_requested.load()) g_main_loop_quit(core.loop.get());
            return G_SOURCE_REMOVE;
        },
        runtime.core.get(), nullptr);
    runtime.loop_running = true;
    g_main_loop_run(runtime.core->loop.get());
    runtime.loop_running = false;
    return runtime.core->exit_code.load();
}

void App::exit(int code) {
    request_exit(m_runtime->core, code);
}

Result<void> App::register_plugin(Plugin plugin) {
    AppRuntime& runtime = *m_runtime;
    if (plugin.name.empty()) return Err(std::string("a plugin needs a name"));
    if (runtime.plugins.contains(plugin.name)) {
        return Err("a plugin named `" + plugin.name + "` is already registered");
    }
    if (plugin.setup) {
        static const acl::Json none;
        const auto& sections = runtime.core->config.plugins;
        auto section = sections.find(plugin.name);
        Result<void> started = plugin.setup(*this, section == sections.end() ? none : section->second);
        if (!started) return started;
    }
    if (!plugin.page_script.empty()) runtime.plugin_scripts.push_back(plugin.page_script);
    std::string name = plugin.name;
    runtime.plugins.emplace(std::move(name), std::move(plugin));
    return {};
}

acl::Authority& App::authority() {
    return m_runtime->core->authority;
}
const Configuration& App::config() const {
    return m_runtime->core->config;
}

Result<Window*> App::create_window(WindowDescription description) {
    AppRuntime& runtime = *m_runtime;
    if (description.label.empty()) return Err(std::string("a window needs a label"));
    if (runtime.windows.contains(description.label)) {
        return Err("a window labelled `" + description.label + "` already exists");
    }
    const std::string& webview_label =
        description.webview_label.empty() ? description.label : description.webview_label;
    for (const auto& [label, window] : runtime.windows) {
        if (window->webview_label() == webview_label) {
            return Err("a web view labelled `" + webview_label + "` already exists");
        }
    }
    std::string label = description.label;
    Result<std::unique_ptr<Window>> made = make_window(runtime, std::move(description));
    if (!made) return Err(std::move(made).error());
    Window* window = made->get();
    runtime.windows.emplace(std::move(label), std::move(made).value());
    return window;
}

Window* App::window(std::string_view label) const {
    auto it = m_runtime->windows.find(label);
    return it == m_runtime->windows.end() ? nullptr : it->second.get();
}

Result<std::string> App::app_data_directory() const {
    return handle().app_data_directory();
}

} // namespace teskan::framework
