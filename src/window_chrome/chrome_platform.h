#pragma once

// What the caption theme needs of the desktop: a window's light or dark theme variant, the
// high-contrast setting, and the caption colour attributes of the window manager.
//
// Linux: the theme variant is `_GTK_THEME_VARIANT` on the window, which window managers read for
// their frames. Caption colours cannot be set on X: the attribute calls answer E_NOTIMPL, so the
// command reports the not-supported fallback. The fake keeps the Windows results testable.
// Threads: any (the Linux side uses its own display connection, one call at a time).

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

namespace quillet::window_chrome {

enum class Theme { kLight, kDark };
enum class CaptionAttribute : uint32_t { kCaptionColor = 35, kTextColor = 36 };

inline constexpr uint32_t kColorDefault = 0xFFFFFFFF;
inline constexpr int32_t kNotImplemented = static_cast<int32_t>(0x80004001);

class ChromePlatform {
 public:
  virtual ~ChromePlatform() = default;
  // Nothing: follow the system.
  virtual std::expected<void, std::string> set_window_theme(uint64_t window,
                                                            std::optional<Theme> theme) = 0;
  // Whether high contrast is on; nothing when the setting cannot be read.
  virtual std::optional<bool> high_contrast() = 0;
  // Sets a 4-byte colour attribute (COLORREF 0x00BBGGRR or kColorDefault); answers an HRESULT.
  virtual int32_t set_caption_attribute(uint64_t window, CaptionAttribute attribute,
                                        uint32_t value) = 0;
};

std::shared_ptr<ChromePlatform> make_x11_chrome_platform();

}  // namespace quillet::window_chrome
