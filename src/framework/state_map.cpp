/*
 * Makes a readable type name for the panic in StateMap::emplace when a type's state is registered
 * twice.
 */
#include "framework/state_map.h"

#include <cstdlib>
#include <cxxabi.h>
#include <memory>

namespace teskan::framework {

std::string StateMap::type_name(const std::type_info& type) {
    int status = 0;
    // __cxa_demangle returns malloc'd memory, released here with free; if demangling fails, the
    // mangled name is used.
    std::unique_ptr<char, decltype([](char* p) { std::free(p); })> demangled(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status));
    return status == 0 && demangled ? demangled.get() : type.name();
}

} // namespace teskan::framework
