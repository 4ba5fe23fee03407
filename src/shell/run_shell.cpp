#include "shell/run_shell.h"

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "base/os_error.h"
#include "base/panic.h"
#include "base/standard_error.h"
#include "base/thread.h"
#include "config/build_configuration.h"
#include "framework/app.h"
#include "server/server_address.h"
#include "shell/crash_hook.h"
#include "shell/dispatch_command.h"
#include "shell/managed_state.h"
#include "shell/setup_shell.h"

namespace teskan::shell {
namespace {

// A stack of its own, 8 MiB whatever the main thread was given, for a build that may nest deeply.
constexpr std::size_t configuration_stack_size = 8u * 1024u * 1024u;

// Builds the configuration on a thread of its own while this thread waits.
framework::Configuration build_configuration_on_its_thread(const ConfigurationBuilder& build) {
    std::optional<framework::Configuration> configuration;
    auto thread = spawn_thread({"generated-configuration", configuration_stack_size}, [&] {
        config::EmbeddedAssetTable assets = config::embedded_asset_table();
        configuration.emplace(build ? build(std::move(assets))
                                    : config::build_configuration(std::move(assets)));
    });
    if (!thread) panic("unable to create thread with 8MiB stack: " + os_error_text(thread.error()));
    if (thread->join()) {
        // The crash hook has reported the panic on that thread already.
        write_standard_error("the generated configuration panicked during its creation\n");
        std::exit(panic_exit_code);
    }
    return std::move(*configuration);
}

} // namespace

framework::App build_shell(Program program, const ConfigurationBuilder& build) {
    install_crash_hook();
    server::ServerAddressResult address = server::resolve_server_address();

    framework::AppBuilder builder;
    builder.manage_in_place<LoadedPlugins>();
    builder.invoke_handler(dispatch_command);
    builder.command_carriages(command_carriages());
    builder.manage(ServerUrl{address.is_accepted() ? JsonReply::success_text(address.url().href())
                                                   : JsonReply::failure_text(address.refusal())});
    builder.setup([address = std::move(address), program](framework::App& app) mutable {
        if (program == Program::Probe) return setup_probe(app, shell_plugins());
        return setup_shell(app, std::move(address), shell_plugins());
    });

    framework::Configuration configuration = build_configuration_on_its_thread(build);

    auto app = builder.build(std::move(configuration));
    if (!app) panic("failed to run the TESKAN shell: " + app.error());
    return std::move(app).value();
}

int main_entry(Program program, const ConfigurationBuilder& build) {
    // The event loop never gives the thread back.
    return run_main([&]() -> int { build_shell(program, build).run(); });
}

} // namespace teskan::shell
