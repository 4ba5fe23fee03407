#include "framework/csp.h"

namespace teskan::framework {

std::string assemble_csp(std::string_view policy, std::span<const CspHash>, std::string_view) {
    return std::string(policy);
}

} // namespace teskan::framework
