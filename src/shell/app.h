#pragma once

// The application handle that commands, start-up steps and background tasks work with: events,
// windows, key-value store files, notifications, the opener and the paths of the program. The
// GTK shell implements it (`shell/gtk/`); `shell/fake/` records calls for tests.
//
// Threads: `events()`, `stores()`, `notifications()`, `main_thread()` and the paths may be used
// from any thread. `windows()` is main-thread only: reach it from a task with `rt::on_main`.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/main_thread.h"
#include "runtime/result.h"

namespace quillet {
class SharedState;
namespace rt {
class Runtime;
}
}  // namespace quillet

namespace quillet::shell {

// Sends events to the front end. It only queues (posts to the main loop) and never waits for the
// main thread, so it is safe under any lock. The payload is written as text on the calling
// thread, in its own key order: build ordered payloads for records with a declared order.
class Events {
 public:
  virtual ~Events() = default;
  // To every window.
  virtual void emit(std::string_view event, const nlohmann::ordered_json& payload) = 0;
  // To the window with this label only (nothing when there is none).
  virtual void emit_to(std::string_view label, std::string_view event,
                       const nlohmann::ordered_json& payload) = 0;

  // A native listener of an event sent to all windows, by the native side or by a window.
  // `source` is the sending window's label (taken from its web view), or nothing for a native
  // event. Listeners run on the main thread.
  using Listener =
      std::function<void(const nlohmann::json& payload, const std::optional<std::string>& source)>;
  // Answers an id for `unlisten`. Any thread.
  virtual uint64_t listen(std::string_view event, Listener listener) = 0;
  virtual void unlisten(uint64_t id) = 0;
};

struct Point {
  int x = 0;
  int y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};
struct Size {
  int width = 0;
  int height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};
struct Rect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};

// The program's windows by label. Main thread only. Operations on a label that has no window
// answer an error naming it.
class Windows {
 public:
  virtual ~Windows() = default;

  virtual std::vector<std::string> labels() const = 0;
  virtual bool exists(std::string_view label) const = 0;

  virtual Result<> show(std::string_view label) = 0;
  virtual Result<> hide(std::string_view label) = 0;
  virtual Result<> set_focus(std::string_view label) = 0;
  virtual Result<> unminimize(std::string_view label) = 0;
  virtual Result<> close(std::string_view label) = 0;
  virtual Result<bool> is_visible(std::string_view label) const = 0;
  virtual Result<bool> is_minimized(std::string_view label) const = 0;
  virtual Result<bool> is_focused(std::string_view label) const = 0;

  // Outer geometry in screen pixels.
  virtual Result<Rect> outer_rect(std::string_view label) const = 0;
  // Physical pixels per screen pixel of the window's monitor.
  virtual Result<double> scale_factor(std::string_view label) const = 0;
  // Where the pointer is on the screen, in physical pixels at the window's scale.
  virtual Result<Point> cursor_position(std::string_view label) const = 0;
  virtual Result<> set_position(std::string_view label, Point at) = 0;
  virtual Result<> set_size(std::string_view label, Size size) = 0;
  virtual Result<> set_title(std::string_view label, std::string_view title) = 0;

  virtual Result<> set_always_on_top(std::string_view label, bool on) = 0;
  virtual Result<> set_ignore_cursor_events(std::string_view label, bool on) = 0;
  virtual Result<> set_focusable(std::string_view label, bool on) = 0;
  virtual Result<> set_resizable(std::string_view label, bool on) = 0;
  // 0 (invisible) to 255 (opaque); needs a compositor to show.
  virtual Result<> set_opacity(std::string_view label, uint8_t alpha) = 0;
  // Starts an interactive move of the window by the pointer (the window manager's drag).
  virtual Result<> start_dragging(std::string_view label) = 0;
  // The work area (screen minus panels) of the monitor that holds most of the window.
  virtual Result<Rect> work_area(std::string_view label) const = 0;

  // The native window (an X window id) for platform code that works on it directly.
  virtual Result<uint64_t> native_handle(std::string_view label) const = 0;
  virtual Result<bool> is_always_on_top(std::string_view label) const = 0;
  // Whether the window has the window manager's frame and title bar.
  virtual Result<bool> is_decorated(std::string_view label) const = 0;
};

// Key-value store files in the app-data folder: one JSON object per file, shared by every user.
// Names are plain file names; anything with a separator, "..", NUL or an absolute path is refused.
class Stores {
 public:
  virtual ~Stores() = default;
  // The value under `key` of the file, or nothing when absent.
  virtual Result<std::optional<nlohmann::json>> get(std::string_view file,
                                                    std::string_view key) = 0;
  // As `get`, but a file that does not parse is an error and stays as it is, neither set aside
  // nor replaced: only a later `get` or `set` of the file does that.
  virtual Result<std::optional<nlohmann::json>> get_untouched(std::string_view file,
                                                              std::string_view key) = 0;
  virtual Result<> set(std::string_view file, std::string_view key,
                       const nlohmann::json& value) = 0;
  // Removes the key from the file's memory (nothing when absent); `save` writes it.
  virtual Result<> remove(std::string_view file, std::string_view key) = 0;
  // Writes the file atomically (temporary file, then rename).
  virtual Result<> save(std::string_view file) = 0;
  // As `save`, for a caller that must not wait on the disk: the file as it stands now is written
  // on another thread, and `done` hears the outcome there (or here, where this cannot be).
  virtual void save_later(std::string_view file, std::move_only_function<void(Result<>)> done) {
    done(save(file));
  }
  // The whole object of the file (an empty object for a missing file).
  virtual Result<nlohmann::json> entries(std::string_view file) = 0;
};

class Notifications {
 public:
  virtual ~Notifications() = default;
  // Shows a toast; failures (no notification daemon) are answered, never thrown.
  virtual Result<> show(std::string_view title, std::string_view body) = 0;
};

// The tray icon: one icon with a menu model; activations reach the handlers on the main thread.
// Main thread only. Without a tray host the icon is simply not seen; calls still succeed.
struct TrayMenuItem {
  enum class Kind { kItem, kCheck, kSubmenu, kSeparator };
  Kind kind = Kind::kItem;
  std::string id;  // reported on activation; empty for submenus and separators
  std::string text;
  bool checked = false;
  bool enabled = true;
  std::vector<TrayMenuItem> children;  // for kSubmenu
};

enum class TrayClick { kLeftDown, kLeftUp, kRightDown, kRightUp, kMiddleDown, kMiddleUp };

class Tray {
 public:
  virtual ~Tray() = default;
  // Creates the icon (the default window icon) with this id, tooltip and menu. Once per run.
  virtual Result<> create(std::string_view id, std::string_view tooltip,
                          const std::vector<TrayMenuItem>& menu) = 0;
  virtual bool exists(std::string_view id) const = 0;
  virtual Result<> set_menu(std::string_view id, const std::vector<TrayMenuItem>& menu) = 0;
  // Called with the id of a chosen item.
  virtual void set_menu_handler(std::function<void(const std::string& item_id)> handler) = 0;
  // Called for clicks on the icon, where the tray host reports them.
  virtual void set_click_handler(std::function<void(TrayClick)> handler) = 0;
};

class App {
 public:
  virtual ~App() = default;

  virtual Events& events() = 0;
  virtual Windows& windows() = 0;
  virtual Stores& stores() = 0;
  virtual Notifications& notifications() = 0;
  // Main thread only.
  virtual Tray& tray() = 0;
  virtual MainThread& main_thread() = 0;
  virtual rt::Runtime& runtime() = 0;
  virtual SharedState& state() = 0;

  // The roaming app-data folder of the identifier (created on first use).
  virtual Result<std::filesystem::path> app_data_dir() = 0;
  // The application's version text from the manifest ("1.0.0").
  virtual std::string version() const = 0;
  // The updater's settings from the manifest: release endpoints and the minisign public key
  // (base64 of the key file).
  virtual std::vector<std::string> updater_endpoints() const = 0;
  virtual std::string updater_pubkey() const = 0;
  // Records the state of the windows the window-state service keeps (the flags name which
  // aspects: size 1, position 2, maximised 4, visibility 8, decorations 16, fullscreen 32) and
  // writes ".window-state.json". Blocking: call it on the blocking pool, never the main thread.
  virtual Result<> save_window_state(uint32_t flags) = 0;
  // Ends the event loop; the process exits with `status` after the services' exit work.
  virtual void exit(int status) = 0;
};

}  // namespace quillet::shell
