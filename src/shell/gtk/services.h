#pragma once

// Desktop services of the GTK shell: the AppIndicator tray icon and the URL opener (toasts are
// in shell/gtk/toasts.h).

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

#include "shell/app.h"

namespace quillet::shell::gtk {

// The tray icon as a StatusNotifier item (AppIndicator). Hosts report menu choices only, so
// icon clicks never reach the click handler. Main thread only.
class IndicatorTray final : public Tray {
 public:
  // `icon`: 32 × 32 RGBA; `icon_dir`: where the icon file is written for the tray host.
  IndicatorTray(std::span<const uint8_t> icon, std::filesystem::path icon_dir);
  ~IndicatorTray() override;

  Result<> create(std::string_view id, std::string_view tooltip,
                  const std::vector<TrayMenuItem>& menu) override;
  bool exists(std::string_view id) const override;
  Result<> set_menu(std::string_view id, const std::vector<TrayMenuItem>& menu) override;
  void set_menu_handler(std::function<void(const std::string&)> handler) override;
  void set_click_handler(std::function<void(TrayClick)> handler) override;

  struct State;

 private:
  std::unique_ptr<State> m_state;
};

// Opens an http(s), mailto or tel URL with the desktop's handler (xdg-open by absolute path, no
// shell). The scope check happens before this.
Result<> open_url_with_desktop(std::string_view url);

}  // namespace quillet::shell::gtk
