#include "shell/messages.h"

#include <cstdio>
#include <string>

namespace teskan::shell {

void print_message(std::string_view text) {
    std::string line = "TESKAN: ";
    line += text;
    line += '\n';
    flockfile(stderr);
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
    funlockfile(stderr);
}

} // namespace teskan::shell
