#pragma once
// Owners for GLib and GObject pointers. Each adopts a reference it is handed and never adds one:
// wrap a pointer on the line that creates it (transfer full), or after an explicit ref.

#include <glib-object.h>
#include <glib.h>

#include <memory>

namespace teskan::framework {

template <auto Fn> struct CFree {
    void operator()(auto* p) const noexcept { Fn(p); }
};

template <class T> using GObjectPtr = std::unique_ptr<T, CFree<g_object_unref>>;
using GErrorPtr = std::unique_ptr<GError, CFree<g_error_free>>;
using GCharPtr = std::unique_ptr<char, CFree<g_free>>;
using GBytesPtr = std::unique_ptr<GBytes, CFree<g_bytes_unref>>;
using GVariantPtr = std::unique_ptr<GVariant, CFree<g_variant_unref>>;
using GSourcePtr = std::unique_ptr<GSource, CFree<g_source_unref>>;

// A source attached to a context, and taken off it when dropped: its callback cannot run after its
// owner is gone.
inline void detach_source(GSource* source) noexcept {
    g_source_destroy(source);
    g_source_unref(source);
}
using AttachedSourcePtr = std::unique_ptr<GSource, CFree<detach_source>>;

} // namespace teskan::framework
