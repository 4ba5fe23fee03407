// A shell whose configuration builder runs out of memory, to test how start-up ends.
#include <cstddef>

#include "base/panic.h"
#include "shell/run_shell.h"

int main() {
    return teskan::shell::main_entry(
        teskan::shell::Program::Desktop,
        [](teskan::config::EmbeddedAssetTable) -> teskan::framework::Configuration {
            // More than any machine has, so the allocation fails at once whatever the memory limit.
            char* block = new char[std::size_t{1} << 60];
            asm volatile("" : : "r"(block) : "memory"); // the block must not be left out
            teskan::panic("the allocation did not fail");
        });
}
