#pragma once
// Owners for the GLib handles the Linux shell holds.

#include <glib-object.h>

#include <memory>

namespace kavlo::platform::linux_shell {

struct GObjectUnref {
    void operator()(gpointer object) const {
        if (object != nullptr) g_object_unref(object);
    }
};

/// Holds one reference of a GObject.
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct GFree {
    void operator()(gpointer memory) const { g_free(memory); }
};

/// Owns a string or buffer that GLib allocated.
using GCharPtr = std::unique_ptr<gchar, GFree>;

}  // namespace kavlo::platform::linux_shell
