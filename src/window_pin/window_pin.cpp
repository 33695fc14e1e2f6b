/*
 * Pins program windows, undoes pins and reports their state, keyed by window label. A change runs
 * under the mutex of `WindowPins`: it finds the native handle, works on the window through
 * `NativePin` and the shell, records the outcome in the label's entry and sends the new status to
 * that window. A present `saved_style` is what marks an entry as pinned, and it also feeds the
 * undo.
 */
#include "window_pin/window_pin.h"

#include <nlohmann/json.hpp>

#include "shell/shared_state.h"

namespace quillet::window_pin {
namespace {

std::expected<uint64_t, std::string> handle_of(shell::App& app, std::string_view label) {
  auto handle = app.windows().native_handle(label);
  if (!handle) return std::unexpected(handle.error().message);
  return *handle;
}

WindowPinStatus status_of(shell::App& app, WindowPins& pins, std::string_view label,
                          const WindowPinEntry& entry) {
  WindowPinStatus status{entry.revision, true, entry.saved_style.has_value(), entry.transparency,
                         entry.error};
  // A stored error wins; otherwise a pinned window is checked, and what the check finds goes into
  // the status, not the entry.
  if (!status.error && status.pinned) {
    auto handle = handle_of(app, label);
    status.error =
        handle ? pins.native->verify_native_pin(*handle, entry.transparency) : handle.error();
  }
  return status;
}

// Undoes a pin; `saved_style` stays when any part fails, so a later unpin retries.
std::optional<std::string> unpin_and_restore(shell::App& app, WindowPins& pins,
                                             std::string_view label, WindowPinEntry& entry) {
  if (!entry.saved_style) return std::nullopt;
  auto handle = handle_of(app, label);
  if (!handle) return handle.error();
  if (auto undone = pins.native->unpin_native_window(*handle, *entry.saved_style); !undone)
    return undone.error();
  // If this fails, the retry runs the native undo again with the same saved style.
  if (auto top = app.windows().set_always_on_top(label, entry.was_always_on_top); !top)
    return top.error().message;
  entry.saved_style.reset();
  return std::nullopt;
}

std::optional<std::string> pin(shell::App& app, WindowPins& pins, std::string_view label,
                               WindowPinEntry& entry) {
  auto handle = handle_of(app, label);
  if (!handle) return handle.error();
  auto saved = pins.native->capture_window_style(*handle);
  if (!saved) return saved.error();
  auto on_top = app.windows().is_always_on_top(label);
  if (!on_top) return on_top.error().message;
  // Stored before the first change to the window: without a saved style `unpin_and_restore` does
  // nothing, and a half-done pin would stay.
  entry.saved_style = std::move(*saved);
  entry.was_always_on_top = *on_top;

  std::optional<std::string> step_error;
  if (auto pinned = pins.native->pin_native_window(*handle); !pinned) {
    step_error = pinned.error();
  } else if (auto top = app.windows().set_always_on_top(label, true); !top) {
    step_error = top.error().message;
  } else if (auto alpha = pins.native->set_window_transparency(*handle, entry.transparency);
             !alpha) {
    step_error = alpha.error();
  }
  if (!step_error) return std::nullopt;
  // If the undo fails as well, `saved_style` stays: the entry reads as pinned with an error, and
  // only an unpin request tries the undo again.
  if (auto restore = unpin_and_restore(app, pins, label, entry))
    return *step_error + "; restore: " + *restore;
  return step_error;
}

}  // namespace

nlohmann::ordered_json status_json(const WindowPinStatus& status) {
  return {{"revision", status.revision},
          {"supported", status.supported},
          {"pinned", status.pinned},
          {"transparency", status.transparency},
          {"error", status.error ? nlohmann::json(*status.error) : nlohmann::json(nullptr)}};
}

std::shared_ptr<WindowPins> make_window_pins() {
  return std::make_shared<WindowPins>(make_x11_native_pin());
}

bool is_pinnable_label(std::string_view label) {
  if (label == "main" || label == "focus" || label == "calendar") return true;
  for (std::string_view prefix : {"memo-", "timer-"}) {
    // The size check refuses a bare prefix: "memo-" has 5 characters, not more than 5.
    if (label.starts_with(prefix) && label.size() > prefix.size()) return true;
  }
  return false;
}

std::expected<WindowPinStatus, std::string> read_window_pin(shell::App& app, WindowPins& pins,
                                                            std::string_view label) {
  std::lock_guard lock(pins.mutex);
  if (pins.poisoned) return std::unexpected("internal");
  auto it = pins.entries.find(label);
  // Read when the label has no entry, so a mere query adds none and reports revision 0.
  const WindowPinEntry fresh;
  return status_of(app, pins, label, it == pins.entries.end() ? fresh : it->second);
}

std::expected<WindowPinStatus, std::string> apply_window_pin(shell::App& app, WindowPins& pins,
                                                             const std::string& label,
                                                             std::optional<bool> pinned,
                                                             std::optional<uint8_t> transparency) {
  std::lock_guard lock(pins.mutex);
  if (pins.poisoned) return std::unexpected("internal");
  WindowPinStatus status;
  std::optional<std::string> error;
  try {
    WindowPinEntry& entry = pins.entries[label];
    bool go_on = true;
    // An empty `pinned` equals neither true nor false, so a request for transparency alone passes
    // both branches.
    if (pinned == true && !entry.saved_style) {
      error = pin(app, pins, label, entry);
      go_on = !error;
    } else if (pinned == false) {
      error = unpin_and_restore(app, pins, label, entry);
      go_on = !error;
    }
    if (go_on && transparency) {
      if (!entry.saved_style) {
        error = "notPinned";
      } else if (auto handle = handle_of(app, label); !handle) {
        error = handle.error();
      } else if (auto set = pins.native->set_window_transparency(*handle, *transparency); !set) {
        error = set.error();
      } else {
        // Kept once the window has taken it; the next `pin` applies it again.
        entry.transparency = *transparency;
      }
    }
    // Failures count too: a first request that ends in "notPinned" leaves revision 1 with that
    // error stored.
    ++entry.revision;
    entry.error = error;
    status = status_of(app, pins, label, entry);
  } catch (...) {
    // The entry may be half changed, so it is not used again.
    pins.poisoned = true;
    return std::unexpected("internal");
  }
  // Sent before the error return, so the window hears of failed changes too.
  app.events().emit_to(label, kChangedEvent, status_json(status));
  if (error) return std::unexpected(*error);
  return status;
}

void forget_window_pin(shell::App& app, std::string_view label) {
  auto pins = app.state().get<WindowPins>();
  if (!pins) return;
  std::lock_guard lock(pins->mutex);
  if (pins->poisoned) return;
  // The label's next window starts again from revision 0.
  if (auto it = pins->entries.find(label); it != pins->entries.end()) pins->entries.erase(it);
}

}  // namespace quillet::window_pin
