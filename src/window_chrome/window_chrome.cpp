/*
 * Paints the caption and text colours as a pair: when either is refused, both are asked back to
 * the default and the result tells why. High contrast is checked first, and a setting that cannot
 * be read counts as switched on.
 */
#include "window_chrome/window_chrome.h"

#include <cstdio>
#include <nlohmann/json.hpp>

namespace quillet::window_chrome {
namespace {

// The answers are dropped because the caller already has the outcome to report.
void reset_both(ChromePlatform& platform, uint64_t window) {
  (void)platform.set_caption_attribute(window, CaptionAttribute::kCaptionColor, kColorDefault);
  (void)platform.set_caption_attribute(window, CaptionAttribute::kTextColor, kColorDefault);
}

}  // namespace

nlohmann::ordered_json result_json(const ChromeThemeResult& result) {
  return {{"status", result.status},
          {"backend", result.backend},
          {"reason", result.reason ? nlohmann::json(*result.reason) : nlohmann::json(nullptr)}};
}

std::string hresult_text(int32_t hr) {
  char text[16];
  // The cast prints the bit pattern of a negative code: kNotImplemented becomes "0x80004001", ten
  // characters and the terminator in a buffer of 16.
  std::snprintf(text, sizeof text, "0x%08X", static_cast<uint32_t>(hr));
  return text;
}

ChromeThemeResult apply_caption_colors(ChromePlatform& platform, uint64_t window, uint32_t caption,
                                       uint32_t text) {
  auto contrast = platform.high_contrast();
  if (!contrast || *contrast) {
    reset_both(platform, window);
    return {"skipped", "system", "Windows 고대비 모드에서는 시스템 창 색상을 우선합니다"};
  }
  // Only negative codes are failures; zero and positive ones count as success.
  if (int32_t hr = platform.set_caption_attribute(window, CaptionAttribute::kCaptionColor, caption);
      hr < 0) {
    reset_both(platform, window);
    return {"fallback", "system",
            "사용 중인 Windows가 사용자 지정 캡션 색상을 지원하지 않습니다 (HRESULT " +
                hresult_text(hr) + ")"};
  }
  if (int32_t hr = platform.set_caption_attribute(window, CaptionAttribute::kTextColor, text);
      hr < 0) {
    // The caption colour is already set at this point, so the reset undoes it too.
    reset_both(platform, window);
    return {"fallback", "system",
            "사용 중인 Windows가 사용자 지정 캡션 텍스트 색상을 지원하지 않습니다 (HRESULT " +
                hresult_text(hr) + ")"};
  }
  return {"applied", "windows_dwm", std::nullopt};
}

}  // namespace quillet::window_chrome
