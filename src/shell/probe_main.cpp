// teskan-probe: the shell with one window labelled "probe" on the embedded probe page. The page's
// report_probe call prints the report and ends the process with the verdict.
#include "shell/run_shell.h"

int main() {
    return teskan::shell::main_entry(teskan::shell::Program::Probe);
}
