/*
 * Builds each message's whole line, prefix and newline included, then writes it once to standard
 * error.
 */
#include "shell/messages.h"

#include <string>

#include "base/standard_error.h"

namespace teskan::shell {

void print_message(std::string_view text) {
    std::string line = "TESKAN: ";
    line += text;
    line += '\n';
    write_standard_error(line);
}

} // namespace teskan::shell
