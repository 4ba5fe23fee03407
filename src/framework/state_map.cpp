#include "framework/state_map.h"

#include <cstdlib>
#include <cxxabi.h>

namespace teskan::framework {

std::string StateMap::type_name(const std::type_info& type) {
    int status = 0;
    char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    std::string name = status == 0 && demangled ? demangled : type.name();
    std::free(demangled);
    return name;
}

} // namespace teskan::framework
