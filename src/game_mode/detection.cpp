/*
 * Judges the foreground window in one pass: it rules out windows that cannot be a game, finds out
 * whether the process is a registered one, then measures full screen and cursor confinement. The
 * expensive process lookup goes through the caller's cache, while the measurements are taken fresh
 * on each call. The window is read again at the end, and a change discards the result. Failed
 * reads lead to `Undecided` unless another sign already settles the matter, so the caller can tell
 * "no" from "could not see".
 */
#include "game_mode/detection.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iterator>
#include <sstream>
#include <vector>

#include "game_mode/game_mode.h"
#include "game_mode/game_paths.h"

namespace quillet::game_mode {
namespace {

using platform::ScreenRect;

bool non_empty(const ScreenRect& r) { return r.right > r.left && r.bottom > r.top; }

// Allows two units of difference: 1918 matches 1920, 1917 does not.
bool within(int64_t a, int64_t b) { return std::llabs(a - b) <= 2; }

// Keeps the probe's DPI context change scoped to one call.
class DpiScope {
 public:
  // Remembers whether entering worked, so the destructor leaves only a context that was really
  // entered, on whichever return path the detection takes.
  explicit DpiScope(platform::ForegroundProbe& probe)
      : m_probe(probe), m_entered(probe.enter_dpi_awareness()) {}
  ~DpiScope() {
    if (m_entered) m_probe.leave_dpi_awareness();
  }
  bool entered() const { return m_entered; }

 private:
  platform::ForegroundProbe& m_probe;
  bool m_entered;
};

// Window classes of the Windows desktop and taskbars. The desktop can fill a monitor and would
// otherwise pass for a full-screen program.
bool is_shell_class(const std::string& name) {
  return name == "Progman" || name == "WorkerW" || name == "Shell_TrayWnd" ||
         name == "Shell_SecondaryTrayWnd";
}

std::string base_name(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The client area may reach beyond the monitor but must not fall short of it. On a 1920x1080
// monitor a window whose client area starts at y = 30 below its title bar does not cover it.
bool covers_monitor(platform::ForegroundProbe& probe, uint64_t window, const ScreenRect& client) {
  auto monitor = probe.monitor_rect(window);
  if (!monitor) return false;
  return non_empty(client) && non_empty(*monitor) && client.left <= monitor->left &&
         client.top <= monitor->top && client.right >= monitor->right &&
         client.bottom >= monitor->bottom;
}

}  // namespace

bool rects_nearly_equal(const ScreenRect& a, const ScreenRect& b) {
  return non_empty(a) && non_empty(b) && within(a.left, b.left) && within(a.top, b.top) &&
         within(a.right, b.right) && within(a.bottom, b.bottom);
}

// Only the list's side is normalised here; the caller must pass a path that already is.
bool matches_registered_game(std::span<const Game> games, const std::string& normalized_path) {
  for (const auto& game : games) {
    if (normalize_game_path(game.path) == normalized_path) return true;
  }
  return false;
}

namespace {

// Two things must hold: the process is the interpreter named by the script's first line, and the
// script it was given is this one. The interpreter alone would match any other script it runs.
bool runs_script(platform::ForegroundProbe& probe, uint32_t process_id,
                 const std::string& executable, const std::vector<std::string>& arguments,
                 const std::string& interpreter_line, const std::string& script) {
  std::istringstream line(interpreter_line);
  std::vector<std::string> words{std::istream_iterator<std::string>(line),
                                 std::istream_iterator<std::string>()};
  if (words.empty() || arguments.empty()) return false;
  if (base_name(words[0]) == "env") {
    // "#!/usr/bin/env python3": env starts the named program, which then runs by that name.
    auto named = std::find_if(words.begin() + 1, words.end(), [](const std::string& w) {
      // Skips env's own options and variable assignments: "env -S LANG=C python3" names python3.
      return !w.starts_with('-') && w.find('=') == std::string::npos;
    });
    if (named == words.end() || base_name(arguments[0]) != *named) return false;
  } else {
    auto interpreter = probe.resolve_path(words[0], 0);
    if (!interpreter || normalize_game_path(*interpreter) != normalize_game_path(executable))
      return false;
  }
  // The interpreter's first argument that is no option is the script it runs.
  for (size_t i = 1; i < arguments.size(); ++i) {
    // The first argument that is no option decides, whether it matches or not. For "python3 -u
    // game.py save.txt" only game.py is compared.
    if (arguments[i].starts_with('-')) continue;
    auto ran = probe.resolve_path(arguments[i], process_id);
    return ran && normalize_game_path(*ran) == normalize_game_path(script);
  }
  return false;
}

}  // namespace

// Goes from cheap to costly: first the paths as registered, then each entry's link target, and
// only then the script check.
bool runs_registered_game(platform::ForegroundProbe& probe, std::span<const Game> games,
                          uint32_t process_id, const std::string& executable) {
  const std::string running = normalize_game_path(executable);
  if (matches_registered_game(games, running)) return true;
  std::optional<std::vector<std::string>> arguments;
  for (const auto& game : games) {
    // A game picked through a link is the file the link leads to.
    auto resolved = probe.resolve_path(game.path, 0);
    const std::string& file = resolved ? *resolved : game.path;
    if (normalize_game_path(file) == running) return true;
    auto interpreter = probe.script_interpreter(file);
    if (!interpreter) continue;
    // Read at most once per call, and only when some registered entry turns out to be a script.
    if (!arguments) arguments = probe.process_arguments(process_id);
    if (runs_script(probe, process_id, executable, *arguments, *interpreter, file)) return true;
  }
  return false;
}

ForegroundObservation detect_game_foreground(platform::ForegroundProbe& probe,
                                             ForegroundPathCache& cache,
                                             std::span<const Game> games, SteadyTime now) {
  // Entered before any rectangle is read, so that the window, monitor and cursor coordinates
  // compared below are taken under the same DPI context.
  DpiScope dpi(probe);
  if (!dpi.entered()) return Undecided{kDpiWarning};

  auto fg = probe.foreground();
  if (!fg || fg->handle == 0) return Undecided{};

  if ((fg->process_id != 0 && fg->process_id == probe.own_process_id()) ||
      fg->kind != platform::WindowKind::kApplication || fg->minimized || !fg->visible ||
      is_shell_class(fg->class_name)) {
    // A definite "not a game" also drops the cache, so returning to the game reads its process
    // again.
    cache.entry.reset();
    return NoCandidate{};
  }

  // A window whose process cannot be found (it names none, or one that has ended) can be no
  // registered game, and nothing about it can be learnt later: it is judged by its size alone,
  // so a vanished game never keeps its verdict alive.
  const bool process_known = fg->process_id != 0 && probe.process_exists(fg->process_id);

  bool registered = false;
  bool path_unavailable = false;
  if (games.empty() || !process_known) {
    cache.entry.reset();
  } else {
    // Window and process must both match, since either number can be reused. An entry is used at
    // an age of 1999 ms and read again at 2000 ms.
    const bool stale = !cache.entry || cache.entry->process_id != fg->process_id ||
                       cache.entry->window != fg->handle ||
                       now - cache.entry->read_at >= std::chrono::seconds(2);
    if (stale) {
      auto raw = probe.executable_path(fg->process_id);
      ForegroundPathCache::Entry entry{now, fg->handle, fg->process_id, std::nullopt};
      if (raw) {
        entry.path = normalize_game_path(*raw);
        entry.registered = runs_registered_game(probe, games, fg->process_id, *raw);
      }
      // A failed read is stored too, without a path, so it is retried after the same 2 s and not
      // on each call.
      cache.entry = std::move(entry);
    }
    if (!cache.entry->path) {
      path_unavailable = true;
    } else {
      registered = cache.entry->registered;
    }
  }

  auto client = probe.client_rect(fg->handle);
  const bool fullscreen =
      fg->fullscreen_state || (client && covers_monitor(probe, fg->handle, *client));

  auto flags = probe.cursor_flags();
  auto clip = probe.cursor_clip();
  bool captured = false;
  // Flags of 0 mean the cursor is hidden. All three reads must have succeeded; otherwise the
  // cursor counts as not captured.
  if (flags && clip && client && *flags == 0) {
    const ScreenRect& c = *client;
    // A free cursor is clipped to the whole virtual screen, so a clip nearly equal to that is no
    // confinement. A real one must lie inside the window's client area.
    captured = !rects_nearly_equal(*clip, probe.virtual_screen()) && non_empty(*clip) &&
               c.left <= clip->left && c.top <= clip->top && clip->right <= c.right &&
               clip->bottom <= c.bottom;
  }

  // The values above come from separate calls. If the foreground moved meanwhile, they may
  // describe two windows, so nothing is concluded from them.
  auto again = probe.foreground();
  if (!again || again->handle != fg->handle) return Undecided{};

  if (!process_known) {
    if (fullscreen || captured)
      return Candidate{false, fullscreen, captured, fg->handle, fg->process_id, {}};
    return NoCandidate{};
  }

  std::optional<std::string> warning;
  if (path_unavailable) warning = kActiveAppWarning;

  // True when everything could be read. A candidate with all three signs false is then a reliable
  // "no", whereas a missing reading without any positive sign stays undecided.
  const bool conclusive = !path_unavailable && client && flags && clip;
  if (registered || fullscreen || captured || conclusive) {
    return Candidate{registered, fullscreen,     captured,
                     fg->handle, fg->process_id, std::move(warning)};
  }
  return Undecided{std::move(warning)};
}

}  // namespace quillet::game_mode
