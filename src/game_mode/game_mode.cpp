/*
 * Decides whether the companion windows should let input pass through to a game, applies that to
 * them and publishes the resulting status. A round has three steps: decide under the lock, touch
 * the windows without it, then record the outcome under the lock and emit an event if something
 * visible changed. Changes to the settings are validated and saved first, then clear the
 * remembered verdict and run a round at once. `GameMode` carries the state between rounds: the
 * held window and reason, the grace period, the path cache and the policy last applied. An
 * exception inside a guarded section marks it poisoned, after which rounds do nothing and
 * snapshots fail.
 */
#include "game_mode/game_mode.h"

#include <nlohmann/json.hpp>

#include "game_mode/game_paths.h"
#include "game_mode/settings_codec.h"
#include "runtime/diagnostics.h"
#include "shell/shared_state.h"

namespace quillet::json {

// The first failing step ends the decode and supplies the error. `finish` runs after both fields
// have been taken, and the record is built only if it accepts too.
Decoded<game_mode::Game> Decode<game_mode::Game>::from(const Json& v) {
  auto reader = RecordReader::open(v);
  if (!reader) return std::unexpected(reader.error());
  auto path = reader->field<std::string>("path");
  if (!path) return std::unexpected(path.error());
  auto name = reader->field<std::string>("name");
  if (!name) return std::unexpected(name.error());
  if (auto done = reader->finish(); !done) return std::unexpected(done.error());
  return game_mode::Game{std::move(*path), std::move(*name)};
}

// The list is decoded through the `Game` decoder above, so one bad entry makes the whole settings
// record fail.
Decoded<game_mode::Settings> Decode<game_mode::Settings>::from(const Json& v) {
  auto reader = RecordReader::open(v);
  if (!reader) return std::unexpected(reader.error());
  auto mode = reader->field<game_mode::Mode>("mode");
  if (!mode) return std::unexpected(mode.error());
  auto games = reader->field<std::vector<game_mode::Game>>("games");
  if (!games) return std::unexpected(games.error());
  if (auto done = reader->finish(); !done) return std::unexpected(done.error());
  return game_mode::Settings{*mode, std::move(*games)};
}

}  // namespace quillet::json

namespace quillet::game_mode {
namespace {

using nlohmann::json;

std::string window_not_found(std::string_view label) {
  return "창을 찾을 수 없습니다: " + std::string(label);
}

enum class WindowOp { kIgnoreCursorOn, kIgnoreCursorOff, kFocusableOn, kFocusableOff, kHide };

// Answers the error text, or nothing on success. The window is looked up first, so a missing one
// gets this module's own message.
std::optional<std::string> apply_companion_window_op(shell::App& app, std::string_view label,
                                                     WindowOp op) {
  auto& windows = app.windows();
  if (!windows.exists(label)) return window_not_found(label);
  Result<> done;
  switch (op) {
    case WindowOp::kIgnoreCursorOn:
      done = windows.set_ignore_cursor_events(label, true);
      break;
    case WindowOp::kIgnoreCursorOff:
      done = windows.set_ignore_cursor_events(label, false);
      break;
    case WindowOp::kFocusableOn:
      done = windows.set_focusable(label, true);
      break;
    case WindowOp::kFocusableOff:
      done = windows.set_focusable(label, false);
      break;
    case WindowOp::kHide:
      done = windows.hide(label);
      break;
  }
  if (!done) return done.error().message;
  return std::nullopt;
}

// Sets the pass-through policy on the three companion windows; answers the joined failures.
std::optional<std::string> apply_policy(shell::App& app, bool pass_through) {
  std::vector<std::string> failures;
  auto run = [&](std::string_view label, WindowOp op) {
    // A failure is noted and the remaining operations still run, so one stubborn window does not
    // keep the others from changing.
    if (auto error = apply_companion_window_op(app, label, op))
      failures.push_back(std::string(label) + ": " + *error);
  };
  for (const char* label : kCompanionLabels) {
    // A missing window is reported once, not once per operation.
    if (!app.windows().exists(label)) {
      failures.push_back(std::string(label) + ": " + window_not_found(label));
      continue;
    }
    if (pass_through) {
      run(label, WindowOp::kIgnoreCursorOn);
      run(label, WindowOp::kFocusableOff);
      // "companion" stays visible; the other windows are hidden as well. The label is wrapped in a
      // string_view because comparing a `const char*` with a literal would compare addresses.
      if (std::string_view(label) != "companion") run(label, WindowOp::kHide);
    } else {
      // Undoes focus and cursor handling in the reverse order. Windows hidden earlier are not
      // shown again here.
      run(label, WindowOp::kFocusableOn);
      run(label, WindowOp::kIgnoreCursorOff);
    }
  }
  if (failures.empty()) return std::nullopt;
  std::string joined;
  for (size_t i = 0; i < failures.size(); ++i) {
    if (i > 0) joined += "; ";
    joined += failures[i];
  }
  return joined;
}

// Saves the settings under "settings", putting the previous value back in memory when the
// write fails. Answers the save error.
std::optional<std::string> save_settings(shell::App& app, const Settings& settings) {
  auto& stores = app.stores();
  // Read before the change, because it is the only copy that can be put back if the write fails.
  // If this read fails, nothing is changed.
  auto previous = stores.get(kStoreFile, "settings");
  if (!previous) return previous.error().message;
  if (auto set = stores.set(kStoreFile, "settings", settings_json(settings)); !set)
    return set.error().message;
  if (auto saved = stores.save(kStoreFile); !saved) {
    // An absent previous value is restored by removing the key, so that a later load still sees
    // "nothing stored" and not an empty setting.
    if (*previous) {
      (void)stores.set(kStoreFile, "settings", **previous);
    } else {
      (void)stores.remove(kStoreFile, "settings");
    }
    return kSettingsSavePrefix + saved.error().message;
  }
  return std::nullopt;
}

// Runs a critical section; one that throws leaves the state poisoned, as a failed holder would.
template <class F>
bool guarded(GameMode& state, F&& f) {
  // The caller must hold the state's mutex, because the poisoned mark is set here. The exception
  // goes no further; the caller learns of it from `false` and must stop, as the section may have
  // been left half done.
  try {
    f();
    return true;
  } catch (...) {
    state.poisoned = true;
    return false;
  }
}

}  // namespace

// These words are written to the settings, so they must stay in step with `mode_from_text`;
// changing one would make stored settings unreadable.
std::string_view mode_text(Mode mode) {
  switch (mode) {
    case Mode::kOff:
      return "off";
    case Mode::kAuto:
      return "auto";
    case Mode::kAlways:
      return "always";
  }
  return "off";
}

// The match is exact, including case; an unknown word gives nothing, not a default.
std::optional<Mode> mode_from_text(std::string_view text) {
  if (text == "off") return Mode::kOff;
  if (text == "auto") return Mode::kAuto;
  if (text == "always") return Mode::kAlways;
  return std::nullopt;
}

std::string_view reason_text(Reason reason) {
  switch (reason) {
    case Reason::kNone:
      return "none";
    case Reason::kManual:
      return "manual";
    case Reason::kRegisteredGame:
      return "registeredGame";
    case Reason::kFullscreen:
      return "fullscreen";
    case Reason::kCapturedCursor:
      return "capturedCursor";
  }
  return "none";
}

// The ordered type keeps the keys in the order written here.
nlohmann::ordered_json settings_json(const Settings& settings) {
  nlohmann::ordered_json games = nlohmann::ordered_json::array();
  for (const auto& game : settings.games)
    games.push_back({{"path", game.path}, {"name", game.name}});
  return {{"mode", mode_text(settings.mode)}, {"games", std::move(games)}};
}

// The error key is present even without an error, as null, so a receiver can tell "no error" from
// a missing field.
nlohmann::ordered_json status_json(const GameModeStatus& status) {
  return {{"revision", status.revision},
          {"settings", settings_json(status.settings)},
          {"supported", status.supported},
          {"protected", status.is_protected},
          {"reason", reason_text(status.reason)},
          {"error",
           status.error ? nlohmann::ordered_json(*status.error) : nlohmann::ordered_json(nullptr)}};
}

// A load error goes to both fields because they live differently: a round overwrites `error`,
// while `settings_error` keeps the text so that it can be shown again once a round has no warning
// of its own. The first gets a copy and the second takes the string, so `error` has to be
// initialised first.
GameMode::GameMode(GameModePlatform platform_in, Settings settings_in,
                   std::optional<std::string> load_error)
    : settings(std::move(settings_in)),
      error(load_error),
      settings_error(std::move(load_error)),
      platform(std::move(platform_in)),
      created_at(clock().steady_now()) {}

const Clock& GameMode::clock() const {
  return platform.clock ? *platform.clock : SystemClock::instance();
}

// Milliseconds since construction. A clock that reads earlier than the start gives 0; cast to
// unsigned, the negative value would become an enormous time and end any grace period.
uint64_t GameMode::round_clock_ms() const {
  auto elapsed = clock().steady_now() - created_at;
  if (elapsed.count() < 0) return 0;
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

GameModeStatus GameMode::status_locked() const {
  return GameModeStatus{revision, settings, supported, is_protected, reason, error};
}

// Resets the verdict as a unit, since a held reason without its window or its grace start would
// mislead the next round. What was last applied to the windows is kept, so that round can still
// tell whether they need changing.
void GameMode::forget_locked() {
  held_window.reset();
  grace_started_ms.reset();
  held_reason = Reason::kNone;
}

// An empty list is valid, and so is one of exactly `kMaxGames`. The first bad entry rejects the
// whole list.
std::expected<void, std::string> validate_game_list(const Settings& settings) {
  if (settings.games.size() > kMaxGames) return std::unexpected(kTooManyGames);
  for (const auto& game : settings.games) {
    if (game.name.empty() || !is_valid_game_path(game.path))
      return std::unexpected(kInvalidGamePath);
  }
  return {};
}

// Nothing stored means automatic mode with no games. Anything that cannot be read, decoded or
// validated means off, with the reason kept as the load error.
void load_game_mode(shell::App& app, GameModePlatform platform) {
  Settings settings;
  std::optional<std::string> load_error;
  // A damaged file is reported, and left for the user's next change to replace.
  auto stored = app.stores().get_untouched(kStoreFile, "settings");
  if (!stored) {
    settings = Settings{Mode::kOff, {}};
    load_error = stored.error().message;
  } else if (!*stored) {
    settings = Settings{Mode::kAuto, {}};
  } else if (auto decoded = quillet::json::decode<Settings>(**stored); !decoded) {
    settings = Settings{Mode::kOff, {}};
    load_error = kSettingsReadPrefix + decoded.error();
  } else if (auto valid = validate_game_list(*decoded); !valid) {
    settings = Settings{Mode::kOff, {}};
    load_error = valid.error();
  } else {
    settings = std::move(*decoded);
  }

  // Copied out first, because `platform` is moved into the state below.
  const bool start_ticker = platform.start_ticker;
  auto state =
      std::make_shared<GameMode>(std::move(platform), std::move(settings), std::move(load_error));
  // When the state is not accepted, neither the first round nor the ticker is started.
  if (!app.state().manage(state)) return;
  // Runs before the ticker starts, so the windows and the status reflect the settings without
  // waiting for a tick.
  run_game_mode_round(app);
  if (start_ticker) start_game_mode_ticker(app, state->round_pending);
}

std::expected<GameModeStatus, std::string> game_mode_snapshot(shell::App& app) {
  auto state = app.state().get<GameMode>();
  if (!state) return std::unexpected(kReadFailed);
  std::lock_guard lock(state->mutex);
  if (state->poisoned) return std::unexpected(kReadFailed);
  return state->status_locked();
}

bool is_game_mode_active(shell::App& app) {
  auto state = app.state().get<GameMode>();
  if (!state) return false;
  std::lock_guard lock(state->mutex);
  // Poisoned state answers yes here, although a snapshot of it fails: with the truth unknown, the
  // caller is told that game mode is active.
  if (state->poisoned) return true;
  // The two can differ. When lifting the protection fails on a window, the reason is already none
  // while `is_protected` keeps its earlier value.
  return state->is_protected || state->reason != Reason::kNone;
}

namespace {

// The results of the decision are kept in locals, because the lock is released while the windows
// are changed and taken again to record the outcome.
void decide_and_apply(shell::App& app) {
  auto state = app.state().get<GameMode>();
  if (!state) return;

  Reason next = Reason::kNone;
  std::optional<std::string> warning;
  bool pass_through = false;
  bool must_apply = false;
  {
    std::lock_guard lock(state->mutex);
    if (state->poisoned) return;
    const bool ok = guarded(*state, [&] {
      GameMode& s = *state;
      const uint64_t now = s.round_clock_ms();
      // Called when no game is seen. A held reason survives until 500 ms have passed since the
      // first such round, so a brief switch away does not flip the windows. With the first miss at
      // 1000, a round at 1499 still keeps it and one at 1500 lets it go.
      auto release = [&]() -> Reason {
        if (s.held_reason == Reason::kNone) {
          s.forget_locked();
          return Reason::kNone;
        }
        if (!s.grace_started_ms) {
          s.grace_started_ms = now;
          return s.held_reason;
        }
        const uint64_t waited = now >= *s.grace_started_ms ? now - *s.grace_started_ms : 0;
        if (waited >= 500) {
          s.forget_locked();
          return Reason::kNone;
        }
        return s.held_reason;
      };
      // Takes or renews a verdict for this window. Clearing the grace start means the next loss
      // gets the full 500 ms again.
      auto hold = [&](Reason reason, const Candidate& c) {
        s.held_window = GameMode::HeldWindow{c.window, c.process_id};
        s.held_reason = reason;
        s.grace_started_ms.reset();
        return reason;
      };

      switch (s.settings.mode) {
        // Off and always need no observation, so they drop what automatic mode remembered;
        // switching back to it starts afresh.
        case Mode::kOff:
          s.forget_locked();
          next = Reason::kNone;
          break;
        case Mode::kAlways:
          s.forget_locked();
          next = Reason::kManual;
          break;
        case Mode::kAuto: {
          // Without a probe the observation stays undecided, and the held reason is simply kept.
          ForegroundObservation seen = Undecided{};
          if (s.platform.probe) {
            seen = detect_game_foreground(*s.platform.probe, s.path_cache, s.settings.games,
                                          s.clock().steady_now());
          }
          if (auto* u = std::get_if<Undecided>(&seen)) {
            warning = u->warning;
            // A round that could not see proves nothing, so it keeps the reason and does not count
            // towards the grace period. After a miss at 1000 and an undecided round at 1300, a
            // miss at 1400 starts the wait again, and it ends at 1900.
            s.grace_started_ms.reset();
            next = s.held_reason;
          } else if (std::holds_alternative<NoCandidate>(seen)) {
            next = release();
          } else {
            const auto& c = std::get<Candidate>(seen);
            warning = c.warning;
            const bool same_window = s.held_window == GameMode::HeldWindow{c.window, c.process_id};
            // The order of these branches is the priority. A registered game comes first and also
            // replaces a weaker reason already held for the same window.
            if (c.registered_game) {
              next = hold(Reason::kRegisteredGame, c);
            } else if (same_window && s.held_reason != Reason::kNone) {
              // The same window keeps its reason even if the sign that caused it is gone. A game
              // first seen full screen stays held when it switches to a window or shows its cursor
              // in a menu.
              next = hold(s.held_reason, c);
            } else if (c.fullscreen) {
              next = hold(Reason::kFullscreen, c);
            } else if (c.captured_cursor) {
              next = hold(Reason::kCapturedCursor, c);
            } else {
              next = release();
            }
          }
          break;
        }
      }
      pass_through = next != Reason::kNone;
      // An empty value means the state of the windows is unknown, as before the first success or
      // after a failure, so the policy is applied again. Otherwise the windows are touched only
      // when the policy flips.
      must_apply = !s.applied_pass_through || *s.applied_pass_through != pass_through;
    });
    if (!ok) return;
  }

  std::optional<std::string> window_error;
  if (must_apply) window_error = apply_policy(app, pass_through);

  GameModeStatus changed;
  {
    std::lock_guard lock(state->mutex);
    if (state->poisoned) return;
    GameMode& s = *state;
    const bool was_protected = s.is_protected;
    const Reason was_reason = s.reason;
    const std::optional<std::string> was_error = s.error;
    if (!window_error) {
      s.applied_pass_through = pass_through;
      s.is_protected = pass_through;
      s.reason = next;
      // The round's own warning comes first; without one, a settings error that still stands is
      // shown again.
      s.error = warning ? warning : s.settings_error;
    } else {
      // Some operations may have worked and others not, so no policy counts as applied, and the
      // next round tries again even if its decision is the same. `is_protected` is left at the
      // last fully applied value.
      s.applied_pass_through.reset();
      s.reason = next;
      s.error = window_error;
    }
    // A round that changes none of these raises no revision and sends no event, which keeps
    // repeated rounds silent.
    if (s.is_protected == was_protected && s.reason == was_reason && s.error == was_error) return;
    ++s.revision;
    // Copied under the lock so that the event, sent after the lock is released, carries one
    // consistent status.
    changed = s.status_locked();
  }
  app.events().emit(kChangedEvent, status_json(changed));
}

}  // namespace

// The hook runs after the decision even when nothing changed or the round gave up early, so it
// marks the end of a round and not a change.
void run_game_mode_round(shell::App& app) {
  decide_and_apply(app);
  if (auto state = app.state().get<GameMode>(); state && state->after_round) state->after_round();
}

std::expected<GameModeStatus, std::string> apply_game_mode_settings(shell::App& app,
                                                                    Settings settings) {
  if (auto valid = validate_game_list(settings); !valid) return std::unexpected(valid.error());
  auto save_error = save_settings(app, settings);
  // Settings that could not be saved are refused, with one exception: switching off takes effect
  // anyway, so a storage failure cannot keep game mode on. The error then travels on in the
  // status.
  if (save_error && settings.mode != Mode::kOff) return std::unexpected(*save_error);

  auto state = app.state().get<GameMode>();
  if (!state) return std::unexpected(kChangeFailed);
  {
    std::lock_guard lock(state->mutex);
    if (state->poisoned) return std::unexpected(kChangeFailed);
    // The held verdict and the cached path were judged against the old settings and list, so both
    // go together with them. Otherwise a game just removed could stay registered until its cache
    // entry aged out.
    const bool ok = guarded(*state, [&] {
      state->settings = std::move(settings);
      ++state->revision;
      state->settings_error = save_error;
      state->forget_locked();
      state->path_cache.entry.reset();
    });
    if (!ok) return std::unexpected(kChangeFailed);
  }

  run_game_mode_round(app);
  auto status = game_mode_snapshot(app);
  if (!status) return status;
  // Sent even if the round has already emitted, because a round compares only protection, reason
  // and error and would stay silent about a changed mode or list.
  app.events().emit(kChangedEvent, status_json(*status));
  if (state->platform.refresh_tray) {
    // A tray failure is only logged; the settings are in force by then, and the caller still gets
    // the status.
    if (auto refreshed = state->platform.refresh_tray(app); !refreshed) {
      diagnostic("게임 모드 트레이 갱신 실패: " + refreshed.error());
    }
  }
  return status;
}

// Works on a copy of the current settings. The lock is not held from the snapshot to the change,
// so such edits have to follow one another; the same goes for adding and removing games.
std::expected<GameModeStatus, std::string> set_game_mode_on_main(shell::App& app, Mode mode) {
  auto status = game_mode_snapshot(app);
  if (!status) return status;
  Settings settings = status->settings;
  settings.mode = mode;
  return apply_game_mode_settings(app, std::move(settings));
}

std::expected<GameModeStatus, std::string> add_game_from_path(shell::App& app,
                                                              const std::string& path) {
  auto status = game_mode_snapshot(app);
  if (!status) return status;
  const std::string wanted = normalize_game_path(path);
  for (const auto& game : status->settings.games) {
    // A path that is already listed under its normalised form answers the current status, without
    // a save, a round or an event.
    if (normalize_game_path(game.path) == wanted) return status;
  }
  auto name = game_file_name(path);
  if (!name) return std::unexpected(kNoFileName);
  Settings settings = status->settings;
  // The path is stored as given; normalising happens only when paths are compared. A list already
  // at its limit is refused by the validation that follows, and only this copy has grown.
  settings.games.push_back(Game{path, std::move(*name)});
  return apply_game_mode_settings(app, std::move(settings));
}

std::expected<GameModeStatus, std::string> remove_game_by_path(shell::App& app,
                                                               const std::string& path) {
  auto status = game_mode_snapshot(app);
  if (!status) return status;
  const std::string unwanted = normalize_game_path(path);
  Settings settings = status->settings;
  // Removes all entries that normalise to the same path. If none matches, the unchanged settings
  // are still saved and announced.
  std::erase_if(settings.games,
                [&](const Game& g) { return normalize_game_path(g.path) == unwanted; });
  return apply_game_mode_settings(app, std::move(settings));
}

}  // namespace quillet::game_mode
