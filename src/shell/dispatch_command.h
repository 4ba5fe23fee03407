#pragma once
// The handler of the shell's own commands.

#include <string>
#include <string_view>

#include "framework/command.h"
#include "shell/managed_state.h"

namespace teskan::shell {

// Takes charge of a native command (config/native_commands.h), answering it, handing it to an
// app-lock task, or ending the process for report_probe, and returns true; declines any other name
// with false.
bool dispatch_command(framework::CommandCall call);

// How the bridge carries the queue's commands: in order, and a put's payload by the bytes lane up to
// the queue's limit.
framework::CommandCarriages command_carriages();

// Whether dispatch_command takes charge of this name.
bool dispatches(std::string_view command);

// The compact capability report that native_capabilities answers with.
std::string capability_report(const PluginFlags& flags);

// The exit code of a probe report: 0 when it holds "__verdict": "VIABLE" (with or without the one
// space), else 1. The text is searched, not parsed.
int probe_exit_code(std::string_view report);

} // namespace teskan::shell
