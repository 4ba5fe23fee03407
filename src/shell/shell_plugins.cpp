#include "shell/setup_shell.h"

namespace teskan::shell {

std::vector<PluginFactory> shell_plugins() {
    return {};
}

} // namespace teskan::shell
