#include "game_mode/detection.h"

#include <chrono>
#include <cstdlib>

#include "game_mode/game_mode.h"
#include "game_mode/game_paths.h"

namespace quillet::game_mode {
namespace {

using platform::ScreenRect;

bool non_empty(const ScreenRect& r) { return r.right > r.left && r.bottom > r.top; }

bool within(int64_t a, int64_t b) { return std::llabs(a - b) <= 2; }

// Keeps the probe's DPI context change scoped to one call.
class DpiScope {
 public:
  explicit DpiScope(platform::ForegroundProbe& probe) : m_probe(probe), m_entered(probe.enter_dpi_awareness()) {}
  ~DpiScope() {
    if (m_entered) m_probe.leave_dpi_awareness();
  }
  bool entered() const { return m_entered; }

 private:
  platform::ForegroundProbe& m_probe;
  bool m_entered;
};

bool is_shell_class(const std::string& name) {
  return name == "Progman" || name == "WorkerW" || name == "Shell_TrayWnd" || name == "Shell_SecondaryTrayWnd";
}

bool covers_monitor(platform::ForegroundProbe& probe, uint64_t window, const ScreenRect& client) {
  auto monitor = probe.monitor_rect(window);
  if (!monitor) return false;
  return non_empty(client) && non_empty(*monitor) && client.left <= monitor->left && client.top <= monitor->top &&
         client.right >= monitor->right && client.bottom >= monitor->bottom;
}

}  // namespace

bool rects_nearly_equal(const ScreenRect& a, const ScreenRect& b) {
  return non_empty(a) && non_empty(b) && within(a.left, b.left) && within(a.top, b.top) &&
         within(a.right, b.right) && within(a.bottom, b.bottom);
}

bool matches_registered_game(std::span<const Game> games, const std::string& normalized_path) {
  for (const auto& game : games) {
    if (normalize_game_path(game.path) == normalized_path) return true;
  }
  return false;
}

ForegroundObservation detect_game_foreground(platform::ForegroundProbe& probe, ForegroundPathCache& cache,
                                             std::span<const Game> games, SteadyTime now) {
  DpiScope dpi(probe);
  if (!dpi.entered()) return Undecided{kDpiWarning};

  auto fg = probe.foreground();
  if (!fg || fg->handle == 0) return Undecided{};
  // The desktop in front may name no process (the X root window): it is still no game.
  const bool desktop = fg->kind == platform::WindowKind::kDesktop || fg->kind == platform::WindowKind::kShell;
  if (fg->process_id == 0 && !desktop) return Undecided{};

  if (fg->process_id == probe.own_process_id() || fg->kind != platform::WindowKind::kApplication ||
      fg->minimized || !fg->visible || is_shell_class(fg->class_name)) {
    cache.entry.reset();
    return NoCandidate{};
  }

  bool registered = false;
  bool path_unavailable = false;
  if (games.empty()) {
    cache.entry.reset();
  } else {
    const bool stale = !cache.entry || cache.entry->process_id != fg->process_id ||
                       cache.entry->window != fg->handle || now - cache.entry->read_at >= std::chrono::seconds(2);
    if (stale) {
      auto raw = probe.executable_path(fg->process_id);
      std::optional<std::string> path;
      if (raw) path = normalize_game_path(*raw);
      cache.entry = ForegroundPathCache::Entry{now, fg->handle, fg->process_id, std::move(path)};
    }
    if (!cache.entry->path) {
      path_unavailable = true;
    } else {
      registered = matches_registered_game(games, *cache.entry->path);
    }
  }

  auto client = probe.client_rect(fg->handle);
  const bool fullscreen = client && covers_monitor(probe, fg->handle, *client);

  auto flags = probe.cursor_flags();
  auto clip = probe.cursor_clip();
  bool captured = false;
  if (flags && clip && client && *flags == 0) {
    const ScreenRect& c = *client;
    captured = !rects_nearly_equal(*clip, probe.virtual_screen()) && non_empty(*clip) && c.left <= clip->left &&
               c.top <= clip->top && clip->right <= c.right && clip->bottom <= c.bottom;
  }

  auto again = probe.foreground();
  if (!again || again->handle != fg->handle) return Undecided{};

  std::optional<std::string> warning;
  if (path_unavailable) warning = kActiveAppWarning;

  const bool conclusive = !path_unavailable && client && flags && clip;
  if (registered || fullscreen || captured || conclusive) {
    return Candidate{registered, fullscreen, captured, fg->handle, fg->process_id, std::move(warning)};
  }
  return Undecided{std::move(warning)};
}

}  // namespace quillet::game_mode
