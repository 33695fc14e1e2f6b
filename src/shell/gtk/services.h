#pragma once

// Desktop services of the GTK shell: the main thread as the GLib main context, toasts over the
// session's notification service, the AppIndicator tray icon and the URL opener.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/glib_handles.h"
#include "runtime/main_thread.h"
#include "shell/app.h"
#include "shell/manifest.h"

typedef struct _GdkPixbuf GdkPixbuf;

namespace quillet::shell::gtk {

// The main thread as the GLib default main context: posted steps run as idle callbacks in
// posting order. Steps still queued when the loop ends are dropped unrun.
class GlibMainThread final : public MainThread {
 public:
  // The constructing thread is the main thread.
  GlibMainThread() : m_id(std::this_thread::get_id()) {}
  ~GlibMainThread() override;
  GlibMainThread(const GlibMainThread&) = delete;
  GlibMainThread& operator=(const GlibMainThread&) = delete;
  void post(Step step) override;
  bool is_current() const override { return std::this_thread::get_id() == m_id; }
  // Main thread only. The timers and watches end with this object at the latest.
  bool every(std::chrono::milliseconds period, Tick tick) override;
  bool when_readable(int fd, Tick tick) override;

 private:
  void forget_ended_sources();

  std::thread::id m_id;
  std::vector<unsigned> m_timers;
};

// Toasts over org.freedesktop.Notifications, sent from the main loop with GIO's asynchronous
// call: `show` only queues and never waits, so a slow or hung service holds up no cycle, lock or
// connection of the caller. A call that gets no answer within kToastTimeout is dropped; while
// kMaxPendingToasts calls wait at once, further toasts are dropped rather than piling up behind
// a service that does not answer. `show` from any thread; everything else happens on the main
// thread.
inline constexpr std::chrono::milliseconds kToastTimeout{10'000};
inline constexpr int kMaxPendingToasts = 8;

class DbusNotifications final : public Notifications {
 public:
  // `app_name` names the sender to the service ("Quillet"). `main` must outlive this object.
  DbusNotifications(std::string app_name, MainThread& main);
  ~DbusNotifications() override;
  DbusNotifications(const DbusNotifications&) = delete;
  DbusNotifications& operator=(const DbusNotifications&) = delete;

  // Queues the toast and answers at once; what the service does with it is not waited for.
  Result<> show(std::string_view title, std::string_view body) override;

  struct State;

 private:
  std::shared_ptr<State> m_state;
  MainThread& m_main;
};

// One image of the icon set decoded; null when its bytes are no PNG of its size. Main thread.
glib::GObjectPtr<GdkPixbuf> icon_pixbuf(const IconImage& image);

// The tray icon as a StatusNotifier item (AppIndicator). Hosts report menu choices only, so
// icon clicks never reach the click handler. The icon is named in a hicolor theme folder of its
// own, one image per size and the scalable drawing, so each host takes the size it draws at.
// Where only an XEmbed tray runs, the status icon that stands in gets the image of exactly the
// size the tray gives it, in device pixels at a scaled screen. Main thread only.
class IndicatorTray final : public Tray {
 public:
  // `icons`: the app icon set and its drawing; `icon_dir`: where the theme folder is written.
  IndicatorTray(std::vector<IconImage> icons, std::span<const uint8_t> svg,
                std::filesystem::path icon_dir);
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
