#pragma once

// `Handle<T, release>`: owns one C handle (null for none) and frees it once, with `release`, when
// it goes. The GLib kinds are named in platform/linux/glib_handles.h.

#include <memory>

namespace quillet {

template <auto Release>
struct Releaser {
  template <class T>
  void operator()(T* handle) const {
    Release(handle);
  }
};

template <class T, auto Release>
using Handle = std::unique_ptr<T, Releaser<Release>>;

}  // namespace quillet
