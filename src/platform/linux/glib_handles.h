#pragma once

// Owners for the GLib, GObject and GIO handles the Linux code holds. Each frees its handle once,
// with the function that kind of handle needs, when the owner goes; none is ever freed by hand.
// `Handle<T, release>` (runtime/handle.h) covers any other kind: WebKit's boxed types,
// GDK events, cairo regions.
//
//   GErrorPtr error;
//   if (!g_spawn_async(..., out(error))) return fail(error->message);
//
// Threads: an owner is a plain value; what its handle allows is the handle's own rule.

#include <glib-object.h>

#include "runtime/handle.h"

namespace quillet::glib {

using quillet::Handle;

// Owns one reference to a GObject of type T.
template <class T>
using GObjectPtr = Handle<T, g_object_unref>;

using GCharPtr = Handle<gchar, g_free>;
using GStrvPtr = Handle<gchar*, g_strfreev>;
using GErrorPtr = Handle<GError, g_error_free>;
using GVariantPtr = Handle<GVariant, g_variant_unref>;
using GBytesPtr = Handle<GBytes, g_bytes_unref>;
using GMainContextPtr = Handle<GMainContext, g_main_context_unref>;
using GMainLoopPtr = Handle<GMainLoop, g_main_loop_unref>;

// A reference of our own to an object that is only borrowed (null stays null).
template <class T>
GObjectPtr<T> ref_object(T* object) {
  return GObjectPtr<T>(object != nullptr ? static_cast<T*>(g_object_ref(object)) : nullptr);
}

// A function's out parameter that lands in an owner: the owner takes what the call wrote when the
// full expression ends. What the owner held before is released.
template <class Owner>
class OutParam {
 public:
  using Pointer = typename Owner::pointer;

  explicit OutParam(Owner& owner) : m_owner(owner) {}
  OutParam(const OutParam&) = delete;
  OutParam& operator=(const OutParam&) = delete;
  ~OutParam() { m_owner.reset(m_raw); }

  operator Pointer*() { return &m_raw; }

 private:
  Owner& m_owner;
  Pointer m_raw = nullptr;
};

template <class Owner>
OutParam<Owner> out(Owner& owner) {
  return OutParam<Owner>(owner);
}

// A GError's text; "unknown error" when there is none.
inline const char* message_of(const GErrorPtr& error) {
  return error != nullptr && error->message != nullptr ? error->message : "unknown error";
}

}  // namespace quillet::glib
