#pragma once
// Managed state: one object per type, looked up by type from any thread.

#include "base/panic.h"

#include <memory>
#include <string>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>
#include <utility>

namespace teskan::framework {

// Filled while the application is built and read-only afterwards, so lookups need no lock. The
// objects themselves are shared by every thread: a mutable one carries its own lock.
class StateMap {
  public:
    // A second object of the same type is a fatal error of the program.
    template <class T, class... Args> void emplace(Args&&... args) {
        if (m_states.contains(std::type_index(typeid(T)))) {
            panic("state for type '" + type_name(typeid(T)) + "' is already managed");
        }
        m_states.emplace(std::type_index(typeid(T)), std::make_shared<T>(std::forward<Args>(args)...));
    }

    template <class T> T* get() const {
        auto it = m_states.find(std::type_index(typeid(T)));
        return it == m_states.end() ? nullptr : static_cast<T*>(it->second.get());
    }

  private:
    static std::string type_name(const std::type_info& type);
    std::unordered_map<std::type_index, std::shared_ptr<void>> m_states;
};

} // namespace teskan::framework
