#include <X11/Xatom.h>

#include <mutex>

#include "platform/linux/x11_display.h"
#include "window_chrome/chrome_platform.h"

namespace quillet::window_chrome {
namespace {

class X11ChromePlatform final : public ChromePlatform {
 public:
  std::expected<void, std::string> set_window_theme(uint64_t window,
                                                    std::optional<Theme> theme) override {
    std::lock_guard lock(m_mutex);
    auto* d = m_x.get();
    if (!d) return std::unexpected("no X display");
    const Atom variant = m_x.atom("_GTK_THEME_VARIANT");
    const Atom utf8 = m_x.atom("UTF8_STRING");
    if (theme) {
      const char* value = *theme == Theme::kDark ? "dark" : "light";
      XChangeProperty(d, static_cast<Window>(window), variant, utf8, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(value),
                      static_cast<int>(std::char_traits<char>::length(value)));
    } else {
      XDeleteProperty(d, static_cast<Window>(window), variant);
    }
    m_x.sync();
    return {};
  }

  // X has no high-contrast switch of its own; the theme's colours already carry it.
  std::optional<bool> high_contrast() override { return false; }

  // Window managers on X draw their own caption colours; nothing can set them per window.
  int32_t set_caption_attribute(uint64_t, CaptionAttribute, uint32_t) override {
    return kNotImplemented;
  }

 private:
  std::mutex m_mutex;
  platform::x11::Display m_x;
};

}  // namespace

std::shared_ptr<ChromePlatform> make_x11_chrome_platform() {
  return std::make_shared<X11ChromePlatform>();
}

}  // namespace quillet::window_chrome
