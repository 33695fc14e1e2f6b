#pragma once

// The notification-area icon and its menu, as the shell offers it. The program builds a menu
// model; the shell's backend (AppIndicator, or a status icon where an XEmbed tray exists) shows
// it and calls the handlers back on the main thread. Main thread only.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/result.h"

namespace quillet::shell {

// Raw RGBA pixels, 4 bytes a pixel, rows from the top.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;
};

struct TrayMenuItem {
  enum class Kind { kItem, kCheck, kSubmenu };
  Kind kind = Kind::kItem;
  // Reported to the menu handler; empty for a submenu.
  std::string id;
  std::string text;
  bool checked = false;
  std::vector<TrayMenuItem> children;  // a submenu's entries
};

struct TrayMenu {
  std::vector<TrayMenuItem> items;
};

enum class MouseButton { kLeft, kRight, kMiddle };
enum class ButtonState { kDown, kUp };

struct TrayIconEvent {
  enum class Kind { kClick, kDoubleClick, kEnter, kMove, kLeave };
  Kind kind = Kind::kClick;
  MouseButton button = MouseButton::kLeft;
  ButtonState state = ButtonState::kUp;
};

struct TrayIconSpec {
  std::string id;
  Image icon;
  std::string tooltip;
  TrayMenu menu;
  // Whether a left click opens the menu too (else a right click only).
  bool menu_on_left_click = false;
  std::function<void(std::string_view item_id)> on_menu;
  std::function<void(const TrayIconEvent&)> on_icon;
};

class Tray {
 public:
  virtual ~Tray() = default;
  // Creates the icon and keeps it until the process exits.
  virtual Result<> create(TrayIconSpec spec) = 0;
  virtual bool exists(std::string_view id) const = 0;
  // Replaces the icon's menu.
  virtual Result<> set_menu(std::string_view id, TrayMenu menu) = 0;
  // Whether the backend reports clicks on the icon (AppIndicator does not).
  virtual bool reports_clicks() const = 0;
};

}  // namespace quillet::shell
