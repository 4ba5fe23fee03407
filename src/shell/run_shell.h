#pragma once
// The program's entry and its whole start-up.

#include <functional>

#include "config/embedded_asset_table.h"
#include "framework/configuration.h"

namespace teskan::shell {

using ConfigurationBuilder = std::function<framework::Configuration(config::EmbeddedAssetTable)>;

// The program's main function: runs the shell; a panic that escapes start-up exits with 101.
int main_entry();

// Start-up in its fixed order; hands the main thread to the event loop and never returns.
[[noreturn]] void run_shell();
// The same with another configuration builder, for programs that test start-up.
[[noreturn]] void run_shell(const ConfigurationBuilder& build);

} // namespace teskan::shell
