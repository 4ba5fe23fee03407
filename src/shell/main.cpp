/*
 * Starts the desktop program through main_entry with Program::Desktop.
 */
#include "shell/run_shell.h"

int main() {
    return teskan::shell::main_entry(teskan::shell::Program::Desktop);
}
