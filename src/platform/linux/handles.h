// Owning handles for what the desktop libraries hand out: GObjects, GLib
// allocations, GErrors, GVariants and xcb replies. Each is a std::unique_ptr
// whose deleter is the library's own release function, so whatever a function
// obtains is released on every path out of it.
#pragma once

#include <cstdlib>
#include <memory>

#include <glib-object.h>
#include <glib.h>

namespace glance::platform::linux_desktop {

struct GObjectRelease {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T>
using GObjectHandle = std::unique_ptr<T, GObjectRelease>;

// Takes ownership of a reference the caller already holds.
template <typename T>
GObjectHandle<T> adopt(T* object) {
    return GObjectHandle<T>(object);
}
// Adds a reference of its own.
template <typename T>
GObjectHandle<T> share(T* object) {
    return GObjectHandle<T>(object ? static_cast<T*>(g_object_ref(object)) : nullptr);
}

struct GFreeRelease {
    void operator()(gpointer memory) const { g_free(memory); }
};
using GText = std::unique_ptr<gchar, GFreeRelease>;

struct GErrorRelease {
    void operator()(GError* error) const { g_error_free(error); }
};
using GErrorHandle = std::unique_ptr<GError, GErrorRelease>;

struct GVariantRelease {
    void operator()(GVariant* variant) const { g_variant_unref(variant); }
};
using GVariantHandle = std::unique_ptr<GVariant, GVariantRelease>;

struct GArrayRelease {
    void operator()(GArray* array) const { g_array_unref(array); }
};
using GArrayHandle = std::unique_ptr<GArray, GArrayRelease>;

struct GHashTableRelease {
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
using GHashTableHandle = std::unique_ptr<GHashTable, GHashTableRelease>;

// xcb replies and errors are plain malloc'd blocks.
struct MallocRelease {
    void operator()(void* block) const { std::free(block); }
};
template <typename T>
using XcbReply = std::unique_ptr<T, MallocRelease>;

// A GError out-parameter that owns what the call leaves in it: pass `out()`
// to the call, ask `failed()` afterwards; the error is freed with the slot.
class ErrorSlot {
public:
    ErrorSlot() = default;
    ErrorSlot(const ErrorSlot&) = delete;
    ErrorSlot& operator=(const ErrorSlot&) = delete;
    ~ErrorSlot() {
        if (error_) g_error_free(error_);
    }
    GError** out() {
        if (error_) {
            g_error_free(error_);
            error_ = nullptr;
        }
        return &error_;
    }
    bool failed() const { return error_ != nullptr; }
    bool matches(GQuark domain, int code) const { return error_ && g_error_matches(error_, domain, code); }

private:
    GError* error_ = nullptr;
};

}  // namespace glance::platform::linux_desktop
