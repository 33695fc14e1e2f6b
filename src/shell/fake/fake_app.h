#pragma once

// A recording application handle for native tests: events, windows, stores and notifications
// are kept in memory and can be inspected or told to fail. The test's thread is the main
// thread; posted steps wait for `main.run_pending()`.

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "runtime/runtime.h"
#include "shell/app.h"
#include "shell/shared_state.h"

namespace quillet::shell::fake {

struct SentEvent {
  std::string event;
  std::optional<std::string> to;  // a label, or nothing for every window
  nlohmann::json payload;
  // The payload's text as the pages receive it, keys in the order they were built.
  std::string text;
};

class FakeEvents final : public Events {
 public:
  void emit(std::string_view event, const nlohmann::ordered_json& payload) override;
  void emit_to(std::string_view label, std::string_view event,
               const nlohmann::ordered_json& payload) override;

  uint64_t listen(std::string_view event, Listener listener) override;
  void unlisten(uint64_t id) override;
  // Delivers an event to the native listeners as a window (`source`) or the native side would.
  void deliver(std::string_view event, const nlohmann::json& payload,
               std::optional<std::string> source);
  size_t listener_count(std::string_view event) const;

  std::vector<SentEvent> sent() const;
  // The events with this name, in order.
  std::vector<SentEvent> named(std::string_view event) const;
  void clear();

 private:
  mutable std::mutex m_mutex;
  std::vector<SentEvent> m_sent;
  uint64_t m_next_listener = 1;
  std::map<uint64_t, std::pair<std::string, Listener>> m_listeners;
};

struct FakeWindow {
  bool visible = false;
  bool minimized = false;
  bool focused = false;
  bool always_on_top = false;
  bool ignore_cursor = false;
  bool focusable = true;
  bool resizable = true;
  uint8_t opacity = 255;
  std::string title;
  Rect rect{0, 0, 100, 100};
  double scale = 1.0;
  int drags = 0;
  bool decorated = true;
  uint64_t handle = 0;  // 0: one is made up from the label
};

class FakeWindows final : public Windows {
 public:
  // Adds (or replaces) a window with this label.
  FakeWindow& add(std::string label, FakeWindow window = {});
  FakeWindow* find(std::string_view label);
  void remove(std::string_view label);
  // Makes every operation on `label` fail with `message` until cleared with an empty message.
  void fail_on(std::string label, std::string message);
  // The operations called, as "op label" lines.
  std::vector<std::string> calls() const { return m_calls; }
  Rect work_area_rect{0, 0, 1920, 1040};
  // The pointer, in physical pixels.
  Point cursor{0, 0};

  std::vector<std::string> labels() const override;
  bool exists(std::string_view label) const override;
  Result<> show(std::string_view label) override;
  Result<> hide(std::string_view label) override;
  Result<> set_focus(std::string_view label) override;
  Result<> unminimize(std::string_view label) override;
  Result<> close(std::string_view label) override;
  Result<bool> is_visible(std::string_view label) const override;
  Result<bool> is_minimized(std::string_view label) const override;
  Result<bool> is_focused(std::string_view label) const override;
  Result<Rect> outer_rect(std::string_view label) const override;
  Result<double> scale_factor(std::string_view label) const override;
  Result<Point> cursor_position(std::string_view label) const override;
  Result<> set_position(std::string_view label, Point at) override;
  Result<> set_size(std::string_view label, Size size) override;
  Result<> set_title(std::string_view label, std::string_view title) override;
  Result<> set_always_on_top(std::string_view label, bool on) override;
  Result<> set_ignore_cursor_events(std::string_view label, bool on) override;
  Result<> set_focusable(std::string_view label, bool on) override;
  Result<> set_resizable(std::string_view label, bool on) override;
  Result<> set_opacity(std::string_view label, uint8_t alpha) override;
  Result<> start_dragging(std::string_view label) override;
  Result<Rect> work_area(std::string_view label) const override;
  Result<uint64_t> native_handle(std::string_view label) const override;
  Result<bool> is_always_on_top(std::string_view label) const override;
  Result<bool> is_decorated(std::string_view label) const override;

 private:
  Result<FakeWindow*> window(std::string_view op, std::string_view label);
  Result<const FakeWindow*> window(std::string_view label) const;

  std::map<std::string, FakeWindow, std::less<>> m_windows;
  std::map<std::string, std::string, std::less<>> m_failures;
  std::vector<std::string> m_calls;
};

class FakeStores final : public Stores {
 public:
  Result<std::optional<nlohmann::json>> get(std::string_view file, std::string_view key) override;
  Result<std::optional<nlohmann::json>> get_untouched(std::string_view file,
                                                      std::string_view key) override {
    return get(file, key);
  }
  Result<> set(std::string_view file, std::string_view key, const nlohmann::json& value) override;
  Result<> remove(std::string_view file, std::string_view key) override;
  Result<> save(std::string_view file) override;
  Result<nlohmann::json> entries(std::string_view file) override;

  // Makes get() of `file` fail with `message` (empty: succeed again).
  void fail_get(std::string file, std::string message);

  // Makes save() of `file` fail with `message` (empty: succeed again).
  void fail_save(std::string file, std::string message);
  // The contents as last saved, per file.
  std::map<std::string, nlohmann::json> saved() const;
  nlohmann::json contents(std::string_view file) const;

 private:
  mutable std::mutex m_mutex;
  std::map<std::string, nlohmann::json, std::less<>> m_files;
  std::map<std::string, nlohmann::json> m_saved;
  std::map<std::string, std::string, std::less<>> m_save_failures;
  std::map<std::string, std::string, std::less<>> m_get_failures;
};

class FakeNotifications final : public Notifications {
 public:
  Result<> show(std::string_view title, std::string_view body) override;
  std::vector<std::pair<std::string, std::string>> shown() const;
  void set_failure(std::string message);

 private:
  mutable std::mutex m_mutex;
  std::vector<std::pair<std::string, std::string>> m_shown;
  std::string m_failure;
};

class FakeTray final : public Tray {
 public:
  Result<> create(std::string_view id, std::string_view tooltip,
                  const std::vector<TrayMenuItem>& menu) override;
  bool exists(std::string_view id) const override { return created && id == this->id; }
  Result<> set_menu(std::string_view id, const std::vector<TrayMenuItem>& menu) override;
  void set_menu_handler(std::function<void(const std::string&)> handler) override {
    menu_handler = std::move(handler);
  }
  void set_click_handler(std::function<void(TrayClick)> handler) override {
    click_handler = std::move(handler);
  }

  // Simulate the user.
  void choose(const std::string& item_id) {
    if (menu_handler) menu_handler(item_id);
  }
  void click(TrayClick c) {
    if (click_handler) click_handler(c);
  }

  bool created = false;
  std::string id;
  std::string tooltip;
  std::vector<TrayMenuItem> menu;
  int menu_sets = 0;
  // When set, create() and set_menu() fail with this text.
  std::string failure;
  std::function<void(const std::string&)> menu_handler;
  std::function<void(TrayClick)> click_handler;
};

class FakeApp final : public App {
 public:
  // `data_dir`: the app-data folder to answer; empty makes a fresh temporary folder that is
  // removed with the fake.
  explicit FakeApp(std::filesystem::path data_dir = {});
  ~FakeApp() override;

  Events& events() override { return event_log; }
  Windows& windows() override { return window_set; }
  Stores& stores() override { return real_stores ? *real_stores : store_files; }
  Notifications& notifications() override { return toasts; }
  Tray& tray() override { return tray_icon; }
  MainThread& main_thread() override { return main; }
  rt::Runtime& runtime() override { return *m_runtime; }
  SharedState& state() override { return shared; }
  Result<std::filesystem::path> app_data_dir() override;
  std::string version() const override { return app_version; }
  std::vector<std::string> updater_endpoints() const override { return endpoints; }
  std::string updater_pubkey() const override { return pubkey; }
  void exit(int status) override { exit_status = status; }
  Result<> save_window_state(uint32_t flags) override;

  FakeEvents event_log;
  FakeWindows window_set;
  FakeStores store_files;
  // When set, answers `stores()` instead of `store_files` (the real files of a test).
  std::unique_ptr<Stores> real_stores;
  FakeNotifications toasts;
  FakeTray tray_icon;
  ManualMainThread main;
  SharedState shared;
  std::string app_version = "1.0.0";
  std::vector<std::string> endpoints{"https://updates.test/latest.json"};
  std::string pubkey;
  std::optional<int> exit_status;
  // When set, app_data_dir() fails with this text.
  std::string data_dir_failure;
  // The flags of every save_window_state call; a non-empty failure text makes it fail.
  std::vector<uint32_t> window_state_saves() const;
  void fail_window_state_save(std::string message);

 private:
  std::unique_ptr<rt::Runtime> m_runtime;
  std::filesystem::path m_data_dir;
  bool m_owns_dir = false;
  mutable std::mutex m_window_state_mutex;
  std::vector<uint32_t> m_window_state_saves;
  std::string m_window_state_failure;
};

}  // namespace quillet::shell::fake
