/*
 * Stands in for the application's services with in-memory state that a test scripts beforehand and
 * reads back afterwards. Events, stores, notifications and window-state saves are guarded by
 * mutexes and read back as copies; windows and the tray take no lock and expose their state
 * directly. Window operations pass through one of two lookups, which apply a scripted failure
 * before looking for the window. Stores keep live contents apart from the last saved ones, and
 * only a successful save copies one to the other.
 */
#include "shell/fake/fake_app.h"

#include <functional>
#include <random>

namespace quillet::shell::fake {

// Only records the event. Listeners are not called from here; they run when deliver() is called.
void FakeEvents::emit(std::string_view event, const nlohmann::json& payload) {
  std::lock_guard lock(m_mutex);
  m_sent.push_back({std::string(event), std::nullopt, payload});
}

void FakeEvents::emit_to(std::string_view label, std::string_view event, const nlohmann::json& payload) {
  std::lock_guard lock(m_mutex);
  m_sent.push_back({std::string(event), std::string(label), payload});
}

uint64_t FakeEvents::listen(std::string_view event, Listener listener) {
  std::lock_guard lock(m_mutex);
  // Ids count up from 1 and are not reused after unlisten(). Since m_listeners is ordered by id,
  // deliver() calls listeners in the order they were registered.
  const uint64_t id = m_next_listener++;
  m_listeners.emplace(id, std::make_pair(std::string(event), std::move(listener)));
  return id;
}

void FakeEvents::unlisten(uint64_t id) {
  std::lock_guard lock(m_mutex);
  m_listeners.erase(id);
}

void FakeEvents::deliver(std::string_view event, const nlohmann::json& payload,
                         std::optional<std::string> source) {
  // Matching listeners are copied under the lock and called after it is released. The mutex is not
  // recursive, so a listener that called emit(), listen() or unlisten() with it held would
  // deadlock. A listener removed during a delivery still gets that event, and one added during it
  // waits for the next.
  std::vector<Listener> targets;
  {
    std::lock_guard lock(m_mutex);
    for (const auto& [_, l] : m_listeners) {
      if (l.first == event) targets.push_back(l.second);
    }
  }
  for (auto& l : targets) l(payload, source);
}

size_t FakeEvents::listener_count(std::string_view event) const {
  std::lock_guard lock(m_mutex);
  size_t n = 0;
  for (const auto& [_, l] : m_listeners) n += l.first == event ? 1 : 0;
  return n;
}

std::vector<SentEvent> FakeEvents::sent() const {
  std::lock_guard lock(m_mutex);
  return m_sent;
}

std::vector<SentEvent> FakeEvents::named(std::string_view event) const {
  std::lock_guard lock(m_mutex);
  std::vector<SentEvent> out;
  for (const auto& e : m_sent) {
    if (e.event == event) out.push_back(e);
  }
  return out;
}

void FakeEvents::clear() {
  std::lock_guard lock(m_mutex);
  m_sent.clear();
}

FakeWindow& FakeWindows::add(std::string label, FakeWindow window) {
  // The reference points into a map node, so it survives adding or removing other windows and ends
  // when this label is removed or closed. Adding the same label again assigns in place, and
  // earlier references then see the new window.
  return m_windows.insert_or_assign(std::move(label), std::move(window)).first->second;
}

FakeWindow* FakeWindows::find(std::string_view label) {
  auto it = m_windows.find(label);
  return it == m_windows.end() ? nullptr : &it->second;
}

void FakeWindows::remove(std::string_view label) {
  if (auto it = m_windows.find(label); it != m_windows.end()) m_windows.erase(it);
}

// Failures are kept apart from the windows: one can be set before its window exists, and it
// outlives remove(), close() and a later add() of the same label.
void FakeWindows::fail_on(std::string label, std::string message) {
  if (message.empty()) {
    if (auto it = m_failures.find(label); it != m_failures.end()) m_failures.erase(it);
  } else {
    m_failures.insert_or_assign(std::move(label), std::move(message));
  }
}

Result<FakeWindow*> FakeWindows::window(std::string_view op, std::string_view label) {
  // Logged before either check, so calls() also shows attempts that failed. With no window "main",
  // show("main") logs "show main" and then fails with "window not found: main".
  m_calls.push_back(std::string(op) + " " + std::string(label));
  if (auto f = m_failures.find(label); f != m_failures.end()) return fail(f->second);
  auto it = m_windows.find(label);
  if (it == m_windows.end()) return fail("window not found: " + std::string(label));
  return &it->second;
}

// The lookup for const queries applies the same failures but logs nothing, so calls() holds only
// the operations that go through the other overload.
Result<const FakeWindow*> FakeWindows::window(std::string_view label) const {
  if (auto f = m_failures.find(label); f != m_failures.end()) return fail(f->second);
  auto it = m_windows.find(label);
  if (it == m_windows.end()) return fail("window not found: " + std::string(label));
  return &it->second;
}

std::vector<std::string> FakeWindows::labels() const {
  std::vector<std::string> out;
  for (const auto& [label, _] : m_windows) out.push_back(label);
  return out;
}

bool FakeWindows::exists(std::string_view label) const { return m_windows.contains(label); }

Result<> FakeWindows::show(std::string_view label) {
  auto w = TRY(window("show", label));
  w->visible = true;
  return {};
}

Result<> FakeWindows::hide(std::string_view label) {
  auto w = TRY(window("hide", label));
  w->visible = false;
  // A hidden window gives up focus, and show() does not give it back.
  w->focused = false;
  return {};
}

Result<> FakeWindows::set_focus(std::string_view label) {
  auto w = TRY(window("set_focus", label));
  // Focus is exclusive. The loop clears the target too, so its own flag has to be set afterwards.
  for (auto& [_, other] : m_windows) other.focused = false;
  w->focused = true;
  return {};
}

Result<> FakeWindows::unminimize(std::string_view label) {
  auto w = TRY(window("unminimize", label));
  w->minimized = false;
  return {};
}

Result<> FakeWindows::close(std::string_view label) {
  // Returns early on a scripted failure or an unknown label, so the find() below cannot yield
  // end(), which erase() must not be given.
  TRY(window("close", label));
  m_windows.erase(m_windows.find(label));
  return {};
}

Result<bool> FakeWindows::is_visible(std::string_view label) const { return TRY(window(label))->visible; }
Result<bool> FakeWindows::is_minimized(std::string_view label) const { return TRY(window(label))->minimized; }
Result<bool> FakeWindows::is_focused(std::string_view label) const { return TRY(window(label))->focused; }
Result<Rect> FakeWindows::outer_rect(std::string_view label) const { return TRY(window(label))->rect; }
Result<double> FakeWindows::scale_factor(std::string_view label) const { return TRY(window(label))->scale; }
Result<Point> FakeWindows::cursor_position(std::string_view label) const {
  // The pointer is shared by all windows; the lookup is here only so that a missing or failing
  // window makes the query fail. work_area() does the same.
  TRY(window(label));
  return cursor;
}

Result<> FakeWindows::set_position(std::string_view label, Point at) {
  auto w = TRY(window("set_position", label));
  w->rect.x = at.x;
  w->rect.y = at.y;
  return {};
}

Result<> FakeWindows::set_size(std::string_view label, Size size) {
  auto w = TRY(window("set_size", label));
  w->rect.width = size.width;
  w->rect.height = size.height;
  return {};
}

Result<> FakeWindows::set_title(std::string_view label, std::string_view title) {
  TRY(window("set_title", label))->title = std::string(title);
  return {};
}

Result<> FakeWindows::set_always_on_top(std::string_view label, bool on) {
  TRY(window("set_always_on_top", label))->always_on_top = on;
  return {};
}

Result<> FakeWindows::set_ignore_cursor_events(std::string_view label, bool on) {
  TRY(window("set_ignore_cursor_events", label))->ignore_cursor = on;
  return {};
}

Result<> FakeWindows::set_focusable(std::string_view label, bool on) {
  TRY(window("set_focusable", label))->focusable = on;
  return {};
}

Result<> FakeWindows::set_resizable(std::string_view label, bool on) {
  TRY(window("set_resizable", label))->resizable = on;
  return {};
}

Result<> FakeWindows::set_opacity(std::string_view label, uint8_t alpha) {
  TRY(window("set_opacity", label))->opacity = alpha;
  return {};
}

Result<> FakeWindows::start_dragging(std::string_view label) {
  ++TRY(window("start_dragging", label))->drags;
  return {};
}

Result<Rect> FakeWindows::work_area(std::string_view label) const {
  TRY(window(label));
  return work_area_rect;
}

Result<uint64_t> FakeWindows::native_handle(std::string_view label) const {
  auto w = TRY(window(label));
  // An explicit handle wins. Otherwise the remainder lies in 0 to 0xFFFFFE, so the result lies in
  // 0x1000000 to 0x1FFFFFE and is not zero; a remainder of 5 gives 0x1000005. The same label gives
  // the same handle throughout a run, but two labels could share one.
  return w->handle != 0 ? w->handle : 0x1000000 + std::hash<std::string_view>{}(label) % 0xFFFFFF;
}

Result<bool> FakeWindows::is_always_on_top(std::string_view label) const { return TRY(window(label))->always_on_top; }
Result<bool> FakeWindows::is_decorated(std::string_view label) const { return TRY(window(label))->decorated; }

Result<std::optional<nlohmann::json>> FakeStores::get(std::string_view file, std::string_view key) {
  std::lock_guard lock(m_mutex);
  if (auto f = m_get_failures.find(file); f != m_get_failures.end()) return fail(f->second);
  auto it = m_files.find(file);
  // A missing file and a missing key both succeed with an empty optional. A key stored as JSON
  // null differs: it returns an optional that holds null.
  if (it == m_files.end()) return std::optional<nlohmann::json>{};
  auto value = it->second.find(key);
  if (value == it->second.end()) return std::optional<nlohmann::json>{};
  return std::optional<nlohmann::json>(*value);
}

Result<> FakeStores::set(std::string_view file, std::string_view key, const nlohmann::json& value) {
  std::lock_guard lock(m_mutex);
  // Creates the file as an empty object on its first set() and leaves an existing one as it is.
  // Only the live contents change; saved() shows the value after the next save().
  auto [it, _] = m_files.try_emplace(std::string(file), nlohmann::json::object());
  it->second[std::string(key)] = value;
  return {};
}

Result<> FakeStores::remove(std::string_view file, std::string_view key) {
  std::lock_guard lock(m_mutex);
  // Removing an absent key does nothing, and a file whose last key goes stays as an empty object.
  if (auto it = m_files.find(file); it != m_files.end()) it->second.erase(std::string(key));
  return {};
}

Result<nlohmann::json> FakeStores::entries(std::string_view file) {
  std::lock_guard lock(m_mutex);
  auto it = m_files.find(file);
  return it == m_files.end() ? nlohmann::json::object() : it->second;
}

void FakeStores::fail_get(std::string file, std::string message) {
  std::lock_guard lock(m_mutex);
  if (message.empty()) {
    if (auto it = m_get_failures.find(file); it != m_get_failures.end()) m_get_failures.erase(it);
  } else {
    m_get_failures.insert_or_assign(std::move(file), std::move(message));
  }
}

Result<> FakeStores::save(std::string_view file) {
  std::lock_guard lock(m_mutex);
  // Checked before the copy, so a failed save leaves the previous snapshot in place.
  if (auto f = m_save_failures.find(file); f != m_save_failures.end()) return fail(f->second);
  auto it = m_files.find(file);
  // Copies the whole file, so later set() calls do not alter the snapshot. Saving a file that was
  // never set records an empty object for it.
  m_saved[std::string(file)] = it == m_files.end() ? nlohmann::json::object() : it->second;
  return {};
}

void FakeStores::fail_save(std::string file, std::string message) {
  std::lock_guard lock(m_mutex);
  if (message.empty()) {
    if (auto it = m_save_failures.find(file); it != m_save_failures.end()) m_save_failures.erase(it);
  } else {
    m_save_failures.insert_or_assign(std::move(file), std::move(message));
  }
}

std::map<std::string, nlohmann::json> FakeStores::saved() const {
  std::lock_guard lock(m_mutex);
  return m_saved;
}

nlohmann::json FakeStores::contents(std::string_view file) const {
  std::lock_guard lock(m_mutex);
  auto it = m_files.find(file);
  return it == m_files.end() ? nlohmann::json::object() : it->second;
}

Result<> FakeNotifications::show(std::string_view title, std::string_view body) {
  std::lock_guard lock(m_mutex);
  // A failed notification is not added to shown(). An empty message from set_failure() lets later
  // calls succeed again.
  if (!m_failure.empty()) return fail(m_failure);
  m_shown.emplace_back(std::string(title), std::string(body));
  return {};
}

std::vector<std::pair<std::string, std::string>> FakeNotifications::shown() const {
  std::lock_guard lock(m_mutex);
  return m_shown;
}

void FakeNotifications::set_failure(std::string message) {
  std::lock_guard lock(m_mutex);
  m_failure = std::move(message);
}

Result<> FakeTray::create(std::string_view id, std::string_view tooltip,
                          const std::vector<TrayMenuItem>& menu) {
  if (!failure.empty()) return fail(failure);
  // There is one tray icon at a time, so a second create() fails even under another id. Both
  // failures return before anything is stored, which leaves create() free to be retried.
  if (created) return fail("tray icon exists: " + std::string(id));
  created = true;
  this->id = std::string(id);
  this->tooltip = std::string(tooltip);
  this->menu = menu;
  return {};
}

Result<> FakeTray::set_menu(std::string_view id, const std::vector<TrayMenuItem>& menu) {
  if (!failure.empty()) return fail(failure);
  if (!exists(id)) return fail("no tray icon: " + std::string(id));
  this->menu = menu;
  // Counts successful replacements only; the menu given to create() is not included.
  ++menu_sets;
  return {};
}

FakeApp::FakeApp(std::filesystem::path data_dir)
    : m_runtime(std::make_unique<rt::Runtime>(2, 2)), m_data_dir(std::move(data_dir)) {
  // A folder passed in is used as it is, neither created here nor removed by the destructor. Only
  // the generated one sets m_owns_dir, and its name takes two random draws to keep fakes apart.
  if (m_data_dir.empty()) {
    std::random_device rd;
    m_data_dir = std::filesystem::temp_directory_path() /
                 ("quillet-test-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(m_data_dir);
    m_owns_dir = true;
  }
}

FakeApp::~FakeApp() {
  // Members are destroyed after this body, so the events, windows and stores still exist while the
  // runtime shuts down. The folder is removed only after that.
  m_runtime->shutdown();
  if (m_owns_dir) {
    // With an error code, remove_all() reports filesystem errors there instead of throwing, which
    // in a destructor would end the process.
    std::error_code ignored;
    std::filesystem::remove_all(m_data_dir, ignored);
  }
}

Result<> FakeApp::save_window_state(uint32_t flags) {
  std::lock_guard lock(m_window_state_mutex);
  // Recorded before the failure check, so window_state_saves() also lists the saves that failed,
  // unlike shown() for notifications.
  m_window_state_saves.push_back(flags);
  if (!m_window_state_failure.empty()) return fail(m_window_state_failure);
  return {};
}

std::vector<uint32_t> FakeApp::window_state_saves() const {
  std::lock_guard lock(m_window_state_mutex);
  return m_window_state_saves;
}

void FakeApp::fail_window_state_save(std::string message) {
  std::lock_guard lock(m_window_state_mutex);
  m_window_state_failure = std::move(message);
}

Result<std::filesystem::path> FakeApp::app_data_dir() {
  if (!data_dir_failure.empty()) return fail(data_dir_failure);
  return m_data_dir;
}

}  // namespace quillet::shell::fake
