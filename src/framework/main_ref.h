#pragma once
// An owner, on the terms of gobject_ptr.h, that lets go of its object on the main thread wherever
// it dies: for GTK and WebKit objects held by closures that may end on another thread.

#include "framework/gobject_ptr.h"
#include "framework/main_thread.h"

#include <memory>
#include <utility>

namespace teskan::framework {

template <class T, class Deleter = CFree<g_object_unref>> class MainRef {
  public:
    explicit MainRef(std::unique_ptr<T, Deleter> object) : m_object(std::move(object)) {}
    MainRef(MainRef&&) noexcept = default;
    MainRef(const MainRef&) = delete;
    MainRef& operator=(const MainRef&) = delete;
    MainRef& operator=(MainRef&&) = delete; // would let go of the old object on this thread
    ~MainRef() {
        if (!m_object || is_main_thread()) return;
        // The closure that takes it there is the last owner, and the main loop frees it.
        post_to_main([object = std::shared_ptr<T>(std::move(m_object))] {});
    }

    T* get() const { return m_object.get(); }

  private:
    std::unique_ptr<T, Deleter> m_object;
};

// One reference taken over, for closures that share it.
template <class T> std::shared_ptr<MainRef<T>> shared_main_ref(T* object) {
    return std::make_shared<MainRef<T>>(GObjectPtr<T>(object));
}

} // namespace teskan::framework
