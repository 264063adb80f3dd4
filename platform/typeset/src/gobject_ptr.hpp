/*
 * Lets unique_ptr and shared_ptr own GObjects: releasing the pointer drops one reference with
 * g_object_unref and does nothing for null.
 */
#pragma once
#include <glib-object.h>

#include <memory>

namespace kx4800::platform::typeset::detail {

struct GObjectUnref {
  void operator()(gpointer object) const {
    if (object != nullptr) g_object_unref(object);
  }
};
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

template <typename T>
std::shared_ptr<T> shared_gobject(T* object) {
  return std::shared_ptr<T>(object, GObjectUnref{});
}

}  // namespace kx4800::platform::typeset::detail
