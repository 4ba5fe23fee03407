#pragma once
// The program's entry and its whole start-up.

#include <functional>

#include "config/embedded_asset_table.h"
#include "framework/app.h"
#include "framework/configuration.h"

namespace teskan::shell {

using ConfigurationBuilder = std::function<framework::Configuration(config::EmbeddedAssetTable)>;

// The program's main function: runs the shell; a panic that escapes start-up exits with 101.
int main_entry();

// Start-up in its fixed order; hands the main thread to the event loop and never returns.
[[noreturn]] void run_shell();
// Which window the program opens once the event loop is ready.
enum class Program { Desktop, Probe };

// The same with another configuration builder or program: the probe program opens the window
// "probe" on the embedded probe page instead of the main window, and ends with its verdict.
[[noreturn]] void run_shell(const ConfigurationBuilder& build, Program program = Program::Desktop);

// Everything run_shell does before it hands the main thread to the event loop; the benchmarks run
// the shell's real composition with it.
framework::App build_shell(const ConfigurationBuilder& build, Program program = Program::Desktop);

// The default configuration builder.
framework::Configuration build_default_configuration(config::EmbeddedAssetTable assets);

} // namespace teskan::shell
