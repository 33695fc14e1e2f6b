#pragma once

// Native pinning as Win32 does it, in memory: the subclass property, the layered style and its
// attributes, the maximise box and the topmost bit. Each operation can be told to fail.

#include <map>

#include "window_pin/native_pin.h"

namespace quillet::window_pin::fake {

struct FakeNativeWindow {
  bool has_property = false;
  bool property_pinned = false;
  bool layered = false;
  SavedWindowStyle::Layered attributes;
  bool attributes_readable = true;
  bool maximize_box = true;
  bool topmost = true;  // set through the shell; a test clears it to simulate drift
};

class FakeNativePin final : public NativePin {
 public:
  std::map<uint64_t, FakeNativeWindow> windows;
  // A non-empty text makes the operation fail with it.
  std::string fail_pin, fail_transparency, fail_unpin;
  std::vector<std::string> calls;

  FakeNativeWindow& at(uint64_t w) { return windows[w]; }

  std::expected<SavedWindowStyle, std::string> capture_window_style(uint64_t w) override {
    calls.push_back("capture");
    auto& win = at(w);
    SavedWindowStyle saved;
    if (win.layered) {
      if (!win.attributes_readable) return std::unexpected(kUnsupportedLayeredWindow);
      saved.layered = win.attributes;
    }
    saved.maximize_box = win.maximize_box;
    return saved;
  }
  Done pin_native_window(uint64_t w) override {
    calls.push_back("pin");
    if (!fail_pin.empty()) return std::unexpected(fail_pin);
    auto& win = at(w);
    win.has_property = true;
    win.property_pinned = true;
    win.maximize_box = false;
    return {};
  }
  Done set_window_transparency(uint64_t w, uint8_t t) override {
    calls.push_back("transparency " + std::to_string(t));
    if (!fail_transparency.empty()) return std::unexpected(fail_transparency);
    auto& win = at(w);
    win.layered = true;
    win.attributes = {0, transparency_alpha(t), kLwaAlpha};
    return {};
  }
  std::optional<std::string> verify_native_pin(uint64_t w, uint8_t t) override {
    auto& win = at(w);
    const bool ok = win.has_property && win.property_pinned && win.topmost && win.layered &&
                    win.attributes_readable && (win.attributes.flags & kLwaAlpha) != 0 &&
                    win.attributes.alpha == transparency_alpha(t);
    if (ok) return std::nullopt;
    return kNativePinChanged;
  }
  Done unpin_native_window(uint64_t w, const SavedWindowStyle& saved) override {
    calls.push_back("unpin");
    if (!fail_unpin.empty()) return std::unexpected(fail_unpin);
    auto& win = at(w);
    if (saved.layered) {
      win.attributes = *saved.layered;
    } else {
      win.layered = false;
    }
    win.maximize_box = saved.maximize_box;
    win.has_property = false;
    win.property_pinned = false;
    return {};
  }
};

}  // namespace quillet::window_pin::fake
