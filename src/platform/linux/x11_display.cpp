/*
 * Opens private X connections on first use and runs atom, property and sync requests on them. One
 * process-wide error handler looks up the failing connection in a shared set: errors on a private
 * one are dropped, others go to the handler that was there before. atom and property32 open the
 * connection themselves, while sync does nothing until it is open.
 */
#include "platform/linux/x11_display.h"

#include <X11/Xatom.h>

#include <cstdlib>
#include <mutex>
#include <set>

namespace quillet::platform::x11 {
namespace {

// Our private connections; errors on any other connection (GDK's) go to the handler that was
// installed before ours, so GDK's error traps keep working.
std::mutex g_mutex;
std::set<::Display*> g_private;
XErrorHandler g_previous = nullptr;

int quiet_handler(::Display* display, XErrorEvent* event) {
  XErrorHandler previous = nullptr;
  {
    std::lock_guard lock(g_mutex);
    if (g_private.contains(display)) return 0;
    previous = g_previous;
  }
  return previous ? previous(display, event) : 0;
}

void track(::Display* display, bool add) {
  std::lock_guard lock(g_mutex);
  if (add) {
    g_private.insert(display);
  } else {
    g_private.erase(display);
  }
}

}  // namespace

void install_quiet_error_handler() {
  static std::once_flag once;
  std::call_once(once, [] {
    XErrorHandler previous = XSetErrorHandler(&quiet_handler);
    std::lock_guard lock(g_mutex);
    g_previous = previous;
  });
}

Display::Display() = default;

Display::~Display() {
  if (m_display) {
    // Closed before it is untracked: XCloseDisplay still syncs with the server, and errors
    // arriving then must find the connection in the set.
    XCloseDisplay(m_display);
    track(m_display, false);
  }
}

::Display* Display::get() {
  if (!m_tried) {
    // Set before the attempt, so a failed opening is not repeated on every call.
    m_tried = true;
    if (std::getenv("DISPLAY") != nullptr) {
      install_quiet_error_handler();
      m_display = XOpenDisplay(nullptr);
      if (m_display) track(m_display, true);
    }
  }
  return m_display;
}

Atom Display::atom(const char* name) {
  auto* d = get();
  return d ? XInternAtom(d, name, False) : None;
}

std::optional<std::vector<unsigned long>> Display::property32(Window window, const char* name,
                                                              Atom type) {
  auto* d = get();
  if (!d) return std::nullopt;
  Atom actual_type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long remaining = 0;
  unsigned char* data = nullptr;
  const int status = XGetWindowProperty(d, window, atom(name), 0, 1024, False, type, &actual_type,
                                        &format, &count, &remaining, &data);
  if (status != Success || data == nullptr) return std::nullopt;
  std::optional<std::vector<unsigned long>> out;
  if (format == 32 && actual_type == type) {
    // Xlib returns format 32 items as longs, 8 bytes each on 64-bit Linux, so `count` steps over
    // longs and not over 4-byte units.
    const auto* items = reinterpret_cast<const unsigned long*>(data);
    out.emplace(items, items + count);
  }
  XFree(data);
  return out;
}

void Display::sync() {
  if (m_display) XSync(m_display, False);
}

}  // namespace quillet::platform::x11
