#pragma once
// The crash hook: reports every panic of the process on standard error and, once the data directory is
// known, in the crash report file, then hands the panic to the hook that was installed before it.

#include <optional>
#include <string>

#include "base/panic.h"

namespace teskan::shell {

// The report without the "TESKAN: " prefix, exactly as the crash file holds it.
std::string crash_report_text(const PanicInfo& info);

// Writes the report to standard error and the crash file, then calls previous.
void write_crash_report(const PanicHook& previous, const PanicInfo& info);

// Takes the installed hook and installs the crash hook around it.
void install_crash_hook();

// Where the crash report goes; set at most once (later calls are ignored). Paths are bytes.
void set_crash_file_path(std::string path);
std::optional<std::string> crash_file_path();

} // namespace teskan::shell
