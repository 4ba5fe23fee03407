// teskan-probe: the shell with one window labelled "probe" on the embedded probe page. The page's
// report_probe call prints the report and ends the process with the verdict.
#include "base/panic.h"
#include "shell/run_shell.h"

int main() {
    return teskan::run_main([] {
        teskan::shell::run_shell(teskan::shell::build_default_configuration, teskan::shell::Program::Probe);
        return 0;
    });
}
