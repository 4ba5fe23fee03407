// A shell whose configuration builder panics, to test how start-up ends.
#include "base/panic.h"
#include "shell/run_shell.h"

int main() {
    return teskan::shell::main_entry(
        teskan::shell::Program::Desktop,
        [](teskan::config::EmbeddedAssetTable) -> teskan::framework::Configuration {
            teskan::panic("configuration exploded");
        });
}
