#pragma once

// The native frame of a decorated window follows the front end's theme: the window's theme
// variant, then the caption colours where the window manager can take them. Undecorated windows
// and high contrast are left to the system.

#include <cstdint>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

#include "window_chrome/chrome_platform.h"

namespace quillet::window_chrome {

enum class Preference { kLight, kDark, kSystem };

struct ChromeThemeRequest {
  Preference preference = Preference::kSystem;
  Theme resolved = Theme::kLight;
};

struct ChromeThemeResult {
  std::string status;   // "applied", "fallback", "skipped"
  std::string backend;  // "windows_dwm", "system"
  std::optional<std::string> reason;
  friend bool operator==(const ChromeThemeResult&, const ChromeThemeResult&) = default;
};

nlohmann::ordered_json result_json(const ChromeThemeResult& result);

// Caption and text colours of each theme as COLORREF (0x00BBGGRR).
inline constexpr uint32_t kLightCaption = 0x00E9F1F6;  // #F6F1E9
inline constexpr uint32_t kLightText = 0x00242833;     // #332824
inline constexpr uint32_t kDarkCaption = 0x00141619;   // #191614
inline constexpr uint32_t kDarkText = 0x00E3ECF4;      // #F4ECE3

// Paints the caption through the platform; resets both colours after any failure.
ChromeThemeResult apply_caption_colors(ChromePlatform& platform, uint64_t window, uint32_t caption,
                                       uint32_t text);

// "0x" and eight upper-case hexadecimal digits.
std::string hresult_text(int32_t hr);

// The registered platform of the caption theme (shared state), made on first use.
struct ChromeService {
  std::shared_ptr<ChromePlatform> platform;
};

}  // namespace quillet::window_chrome
