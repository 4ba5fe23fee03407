#pragma once
// The programs' entry and their whole start-up.

#include <functional>

#include "config/embedded_asset_table.h"
#include "framework/app.h"
#include "framework/configuration.h"

namespace teskan::shell {

// Which window the program opens once the event loop is ready: the main window, or the window
// "probe" on the embedded probe page, whose report ends the process with its verdict.
enum class Program { Desktop, Probe };

using ConfigurationBuilder = std::function<framework::Configuration(config::EmbeddedAssetTable)>;

// The main function of both programs: start-up in its fixed order, then the event loop, which never
// gives the thread back. A panic that escapes start-up ends the process with exit code 101. Without a
// builder the configuration is the shell's own; tests give another.
int main_entry(Program program, const ConfigurationBuilder& build = {});

// Everything start-up does before it hands the main thread to the event loop; the benchmarks run
// the shell's real composition with it.
framework::App build_shell(Program program = Program::Desktop, const ConfigurationBuilder& build = {});

} // namespace teskan::shell
