/*
 * Runs game mode against a fake app, from start-up through its rounds and commands, with time
 * moved by hand. load() passes the fake probe, picker and clock to load_game_mode; a test then
 * changes the window in front, advances the clock, runs a round and reads back the snapshot,
 * window flags, events and saved store. Settings change either directly through
 * apply_game_mode_settings or through the commands, which run_task carries to their end. Game mode
 * keeps its state in the app, so stored settings have to be in place before load(), and load() has
 * to come before a snapshot is taken.
 */
#include "game_mode/game_mode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "commands/game_mode.h"
#include "game_mode/command_runner.h"
#include "game_mode/game_picker.h"
#include "platform/fake/foreground_probe.h"
#include "runtime/diagnostics.h"
#include "shell/store_files.h"

namespace quillet::game_mode {
namespace {

using nlohmann::json;
using platform::ForegroundWindow;
using platform::ScreenRect;
using platform::WindowKind;
using shell::fake::FakeApp;
using testing::make_call;
using testing::run_task;
using namespace std::chrono_literals;

constexpr uint64_t kGame = 0x700;
constexpr uint32_t kGamePid = 777;
const ScreenRect kMonitor{0, 0, 1920, 1080};

// The paths are numbered, so none is a duplicate and the list really has n games when the limit is
// checked.
json games_json(size_t n) {
  json games = json::array();
  for (size_t i = 0; i < n; ++i) {
    games.push_back({{"path", "C:\\G\\g" + std::to_string(i) + ".exe"},
                     {"name", "g" + std::to_string(i) + ".exe"}});
  }
  return games;
}

class GameModeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* label : kCompanionLabels) app.window_set.add(label, {.visible = true});
    app.window_set.add("main", {});
    probe = std::make_shared<platform::fake::FakeForegroundProbe>();
    // With no window in front a round is undecided, so a test starts without a candidate until it
    // puts one there.
    probe->window.reset();
    picker = std::make_shared<FakeGamePicker>();
  }

  // Without the ticker a round runs just when a test asks for it or a settings change causes one.
  // With it, load also asks the main loop for timers, which the pacing tests look at.
  void load(bool ticker = false) {
    GameModePlatform platform;
    platform.probe = probe;
    platform.picker = picker;
    platform.clock = &clock;
    platform.start_ticker = ticker;
    platform.refresh_tray = [this](shell::App&) -> std::expected<void, std::string> {
      ++tray_refreshes;
      return {};
    };
    load_game_mode(app, std::move(platform));
  }

  // Reading the value throws if the snapshot failed, so tests that expect a failure call
  // game_mode_snapshot themselves.
  GameModeStatus status() { return game_mode_snapshot(app).value(); }

  // Sets window, process, client and monitor together, because the probe looks them up separately
  // by handle and process id. Calling it again with another client resizes the same game.
  void game_in_front(ScreenRect client) {
    probe->window =
        ForegroundWindow{kGame, kGamePid, WindowKind::kApplication, false, true, "Game"};
    probe->running.insert(kGamePid);
    probe->clients[kGame] = client;
    probe->monitors[kGame] = kMonitor;
  }
  void desktop_in_front() {
    // The desktop is no candidate, which is what starts the grace for a held game; an empty window
    // would be undecided instead.
    probe->window = ForegroundWindow{0x1, 5, WindowKind::kDesktop, false, true, ""};
  }
  // The clock moves first, so the argument is the time between the previous round and this one.
  void round_at(std::chrono::milliseconds advance) {
    clock.advance(advance);
    run_game_mode_round(app);
  }

  // Answer and error both come back as JSON, an error as a plain string, so indexing the result by
  // key suits calls that succeed.
  json call_sync(std::string label, std::string name, json args = json::object()) {
    auto call = make_call(app, std::move(name), std::move(label), std::move(args));
    auto answer = commands::get_game_mode(call);
    return answer ? json(*answer) : json(answer.error());
  }
  commands::Answer run(rt::Task<commands::Answer> (*command)(commands::Call), std::string label,
                       json args = {}) {
    // The default {} makes a JSON null and not an empty object, so it is replaced before the
    // command reads its fields.
    if (args.is_null()) args = json::object();
    return run_task(app, command(make_call(app, "cmd", std::move(label), std::move(args))));
  }

  FakeApp app;
  ManualClock clock;
  std::shared_ptr<platform::fake::FakeForegroundProbe> probe;
  std::shared_ptr<FakeGamePicker> picker;
  int tray_refreshes = 0;
};

// With no file the mode is auto. Settings that cannot be read or break a rule give off with an
// empty list and the error text: 65 games are not cut down to 64, and one bad path drops the whole
// list.
TEST_F(GameModeTest, StartUpFromTheStoredFile) {
  const struct {
    const char* what;
    std::optional<json> stored;
    const char* get_failure;
    Mode mode;
    size_t games;
    std::optional<std::string> error;
  } kCases[] = {
      {"no file", std::nullopt, nullptr, Mode::kAuto, 0, std::nullopt},
      {"unreadable", std::nullopt, "disk gone", Mode::kOff, 0, "disk gone"},
      {"stored", json{{"mode", "always"}, {"games", games_json(2)}}, nullptr, Mode::kAlways, 2,
       std::nullopt},
      {"array form", json::array({"off", json::array({json::array({"C:\\a.exe", "a.exe"})})}),
       nullptr, Mode::kOff, 1, std::nullopt},
      {"65 games", json{{"mode", "auto"}, {"games", games_json(65)}}, nullptr, Mode::kOff, 0,
       kTooManyGames},
      {"bad path",
       json{{"mode", "auto"}, {"games", json::array({{{"path", "a.exe"}, {"name", "a.exe"}}})}},
       nullptr, Mode::kOff, 0, kInvalidGamePath},
  };
  for (const auto& c : kCases) {
    // Game mode state lives in the app, so each case gets a new one.
    FakeApp fresh;
    // The windows have to exist, or the error field would report a missing window in place of the
    // case's own result.
    for (const char* label : kCompanionLabels) fresh.window_set.add(label, {});
    if (c.stored) {
      ASSERT_TRUE(fresh.store_files.set(kStoreFile, "settings", *c.stored));
    }
    if (c.get_failure) fresh.store_files.fail_get(kStoreFile, c.get_failure);
    GameModePlatform platform;
    platform.start_ticker = false;
    platform.clock = &clock;
    load_game_mode(fresh, std::move(platform));
    auto s = game_mode_snapshot(fresh).value();
    EXPECT_EQ(s.settings.mode, c.mode) << c.what;
    EXPECT_EQ(s.settings.games.size(), c.games) << c.what;
    EXPECT_EQ(s.error, c.error) << c.what;
    // Putting the settings into the store did not save them, so anything listed here would have
    // been written by load_game_mode.
    EXPECT_TRUE(fresh.store_files.saved().empty()) << c.what << ": start-up never saves";
    if (c.stored) {
      EXPECT_EQ(fresh.store_files.contents(kStoreFile)["settings"], *c.stored) << c.what;
    }
  }

  FakeApp broken;
  for (const char* label : kCompanionLabels) broken.window_set.add(label, {});
  ASSERT_TRUE(broken.store_files.set(kStoreFile, "settings",
                                     json{{"mode", "sometimes"}, {"games", json::array()}}));
  GameModePlatform platform;
  platform.start_ticker = false;
  load_game_mode(broken, std::move(platform));
  auto s = game_mode_snapshot(broken).value();
  EXPECT_EQ(s.settings.mode, Mode::kOff);
  ASSERT_TRUE(s.error);
  // After the prefix comes the text of the failed decoding, which is not pinned down here.
  EXPECT_TRUE(s.error->starts_with(kSettingsReadPrefix)) << *s.error;
}

// The real store on disk: a damaged file starts game mode "off" with the store's text, and stays
// as it is until the user's next change replaces it.
TEST_F(GameModeTest, ADamagedFileIsReportedAndLeftUntilTheNextChange) {
  const auto dir = app.app_data_dir().value();
  // From here on the app's store works on real files in this directory, so the test can look at
  // the bytes on disk.
  app.real_stores =
      std::make_unique<shell::StoreFiles>([dir]() -> Result<std::filesystem::path> { return dir; });
  // The JSON breaks off inside the games array, as if writing had stopped halfway.
  const std::string damaged = R"({"settings": {"mode": "always", "games": [)";
  // The temporary stream is closed at the end of this statement, so the file is complete on disk
  // before load() reads it.
  std::ofstream(dir / kStoreFile, std::ios::binary) << damaged;
  auto read = [&] {
    std::ifstream in(dir / kStoreFile, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };

  load();
  auto s = status();
  EXPECT_EQ(s.settings.mode, Mode::kOff);
  ASSERT_TRUE(s.error);
  EXPECT_NE(s.error->find(kStoreFile), std::string::npos) << *s.error;
  EXPECT_EQ(read(), damaged);
  // The damaged file is the one entry in the directory, so no backup or renamed copy was made.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1) << "nothing set aside";

  ASSERT_TRUE(run(commands::set_game_mode, "main", json{{"mode", "auto"}}));
  EXPECT_EQ(status().settings.mode, Mode::kAuto);
  // The successful save also takes away the error kept since start-up.
  EXPECT_FALSE(status().error);
  EXPECT_EQ(json::parse(read())["settings"]["mode"], "auto");
}

TEST_F(GameModeTest, FreshStartIsAutoAndInteractiveWithThePolicySetOnce) {
  load();
  auto s = status();
  EXPECT_EQ(s.revision, 0u);
  EXPECT_EQ(s.settings.mode, Mode::kAuto);
  EXPECT_FALSE(s.is_protected);
  EXPECT_EQ(s.reason, Reason::kNone);
  EXPECT_FALSE(s.error);
  // The first policy is applied window by window, focus before cursor. Nothing is hidden or shown,
  // and the order is part of the comparison.
  const std::vector<std::string> interactive{
      "set_focusable companion",      "set_ignore_cursor_events companion",
      "set_focusable companion-menu", "set_ignore_cursor_events companion-menu",
      "set_focusable companion-list", "set_ignore_cursor_events companion-list"};
  EXPECT_EQ(app.window_set.calls(), interactive);
  run_game_mode_round(app);
  EXPECT_EQ(app.window_set.calls().size(), interactive.size())
      << "a confirming round changes no window";
  // Setting the policy for the first time is no change of status: the revision stays 0 and no
  // event goes out.
  EXPECT_TRUE(app.event_log.sent().empty());
}

// Follows one game through being protected, shrinking to a window, a short switch away and a final
// one. The grace is counted from the first round that sees no candidate, and exactly 500 ms is
// enough to release.
TEST_F(GameModeTest, FullscreenGameHoldsThroughTheGrace) {
  load();
  game_in_front(kMonitor);
  round_at(100ms);
  auto s = status();
  EXPECT_TRUE(s.is_protected);
  EXPECT_EQ(s.reason, Reason::kFullscreen);
  EXPECT_EQ(s.revision, 1u);
  for (const char* label : kCompanionLabels) {
    EXPECT_TRUE(app.window_set.find(label)->ignore_cursor) << label;
    EXPECT_FALSE(app.window_set.find(label)->focusable) << label;
  }
  EXPECT_TRUE(app.window_set.find("companion")->visible);
  // Protection makes the companion windows click-through and hides the two panels, but leaves the
  // companion itself in sight.
  EXPECT_FALSE(app.window_set.find("companion-menu")->visible);
  EXPECT_FALSE(app.window_set.find("companion-list")->visible);
  EXPECT_TRUE(is_game_mode_active(app));

  // The game leaves full screen but stays in front: still protected.
  game_in_front({10, 10, 800, 600});
  // A windowed, unregistered game would not start protection; it stays because this same game is
  // already held.
  round_at(100ms);
  EXPECT_TRUE(status().is_protected);

  // Alt+Tab to the desktop: the grace keeps protection for 500 ms.
  desktop_in_front();
  round_at(100ms);  // grace starts
  round_at(499ms);
  EXPECT_TRUE(status().is_protected);
  // Back to the game within the grace: no interruption.
  game_in_front({10, 10, 800, 600});
  round_at(50ms);
  EXPECT_TRUE(status().is_protected);
  // Coming back within the grace cancels it without a trace: the revision is still the one from
  // the first protection.
  EXPECT_EQ(status().revision, 1u);

  desktop_in_front();
  round_at(100ms);
  // This round is 500 ms after the one that started the new grace, just past the 499 ms that still
  // held above.
  round_at(500ms);
  s = status();
  EXPECT_FALSE(s.is_protected);
  EXPECT_EQ(s.reason, Reason::kNone);
  EXPECT_EQ(s.revision, 2u);
  EXPECT_FALSE(app.window_set.find("companion")->ignore_cursor);
  EXPECT_TRUE(app.window_set.find("companion")->focusable);
  // One event for protecting and one for releasing; the rounds between them announced nothing.
  EXPECT_EQ(app.event_log.named(kChangedEvent).size(), 2u);
}

// An undecided round keeps the protection but throws away the time already counted. The first
// grace ran for 400 ms and the second starts 200 ms later; after 400 ms more the game is still
// held, though 1000 ms have passed since the first start. The last 100 ms make the second grace
// 500.
TEST_F(GameModeTest, UndecidedRoundStopsTheGrace) {
  load();
  game_in_front(kMonitor);
  round_at(100ms);
  desktop_in_front();
  round_at(100ms);  // grace starts
  probe->window.reset();
  round_at(400ms);  // undecided: grace stops
  desktop_in_front();
  round_at(200ms);  // a new grace starts here
  round_at(400ms);
  EXPECT_TRUE(status().is_protected);
  round_at(100ms);
  EXPECT_FALSE(status().is_protected);
}

// The full-screen game ends; what comes to the front can say nothing about its process: a window
// naming none, or the window manager still naming the game's own window, gone with it.
TEST_F(GameModeTest, AGameThatEndedIsReleasedAfterTheGrace) {
  const struct {
    const char* what;
    void (*after)(platform::fake::FakeForegroundProbe&);
  } kCases[] = {
      {"a window without a process",
       [](platform::fake::FakeForegroundProbe& p) {
         p.window = ForegroundWindow{0x900, 0, WindowKind::kApplication, false, true, "Tk"};
         p.clients[0x900] = {100, 100, 500, 400};
         p.monitors[0x900] = kMonitor;
       }},
      {"the game's window, gone",
       [](platform::fake::FakeForegroundProbe& p) {
         p.gone.insert(kGamePid);
         p.window->visible = false;
         p.clients.clear();
       }},
      {"the game's window, its process gone",
       [](platform::fake::FakeForegroundProbe& p) {
         p.gone.insert(kGamePid);
         p.clients[kGame] = {10, 10, 800, 600};
       }},
  };
  for (const auto& c : kCases) {
    FakeApp fresh;
    for (const char* label : kCompanionLabels) fresh.window_set.add(label, {.visible = true});
    // game_in_front writes to the fixture's probe, so the new one has to be stored there as well
    // as handed to this case's app.
    probe = std::make_shared<platform::fake::FakeForegroundProbe>();
    GameModePlatform platform;
    platform.probe = probe;
    platform.picker = picker;
    platform.clock = &clock;
    platform.start_ticker = false;
    load_game_mode(fresh, std::move(platform));
    game_in_front(kMonitor);
    clock.advance(100ms);
    run_game_mode_round(fresh);
    ASSERT_EQ(game_mode_snapshot(fresh)->reason, Reason::kFullscreen) << c.what;

    c.after(*probe);
    // The first of the six rounds starts the grace and the sixth comes 500 ms after it, which is
    // just enough to release.
    for (int i = 0; i < 6; ++i) {
      clock.advance(100ms);
      run_game_mode_round(fresh);
    }
    const auto s = game_mode_snapshot(fresh).value();
    EXPECT_FALSE(s.is_protected) << c.what;
    EXPECT_EQ(s.reason, Reason::kNone) << c.what;
    EXPECT_FALSE(fresh.window_set.find("companion")->ignore_cursor) << c.what;
  }
}

TEST_F(GameModeTest, RegisteredWindowedGameIsProtected) {
  ASSERT_TRUE(app.store_files.set(
      kStoreFile, "settings",
      json{{"mode", "auto"},
           {"games", json::array({{{"path", "C:\\Games\\Game.exe"}, {"name", "Game.exe"}}})}}));
  // Differs from the stored path in slashes and letter case, so protection depends on the
  // normalised comparison.
  probe->paths[kGamePid] = "c:/games/game.EXE";
  load();
  // A client of 300 by 200 rules out full-screen as the reason.
  game_in_front({100, 100, 400, 300});
  round_at(100ms);
  EXPECT_EQ(status().reason, Reason::kRegisteredGame);
  EXPECT_TRUE(status().is_protected);
}

TEST_F(GameModeTest, AlwaysIsManualWhateverIsInFront) {
  load();
  // The fixture leaves no window in front, so the protection can come from the mode alone.
  auto answer = apply_game_mode_settings(app, Settings{Mode::kAlways, {}});
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->reason, Reason::kManual);
  EXPECT_TRUE(answer->is_protected);
  EXPECT_TRUE(is_game_mode_active(app));
  // New settings, then the round that protects: two revisions, two events with the final one.
  EXPECT_EQ(answer->revision, 2u);
  auto events = app.event_log.named(kChangedEvent);
  ASSERT_EQ(events.size(), 2u);
  // Even the event for the first step carries revision 2, because both are sent after the round
  // has run; a listener does not get to see the state in between.
  EXPECT_EQ(events[0].payload["revision"], 2);
  EXPECT_EQ(events[1].payload["revision"], 2);
  EXPECT_EQ(events[1].payload["reason"], "manual");
  EXPECT_EQ(app.store_files.saved()[kStoreFile]["settings"]["mode"], "always");
  EXPECT_EQ(tray_refreshes, 1);
}

// Applying settings equal to the current ones is still a change: it is saved and raises the
// revision. The round that follows alters nothing, so there is one event here where switching to
// always gives two.
TEST_F(GameModeTest, SameModeAgainStillSavesAndAnnounces) {
  load();
  ASSERT_TRUE(apply_game_mode_settings(app, Settings{Mode::kAuto, {}}));
  EXPECT_EQ(status().revision, 1u);
  EXPECT_EQ(app.event_log.named(kChangedEvent).size(), 1u);
  EXPECT_EQ(app.store_files.saved().count(kStoreFile), 1u);
}

// One missing window is enough to keep the policy from being in force. The new error raises the
// revision once; later rounds try again but meet the same error, so they stay silent.
TEST_F(GameModeTest, MissingCompanionWindowIsRetriedWithoutRepeatedEvents) {
  app.window_set.remove("companion-menu");
  load();
  auto s = status();
  EXPECT_FALSE(s.is_protected);
  EXPECT_EQ(s.error, "companion-menu: 창을 찾을 수 없습니다: companion-menu");
  EXPECT_EQ(s.revision, 1u);
  const size_t calls = app.window_set.calls().size();
  run_game_mode_round(app);
  EXPECT_GT(app.window_set.calls().size(), calls) << "the policy is applied again every round";
  EXPECT_EQ(status().revision, 1u);
  EXPECT_EQ(app.event_log.named(kChangedEvent).size(), 1u);

  // The reason counts even though the policy is not in force.
  ASSERT_TRUE(apply_game_mode_settings(app, Settings{Mode::kAlways, {}}));
  EXPECT_FALSE(status().is_protected);
  EXPECT_EQ(status().reason, Reason::kManual);
  EXPECT_TRUE(is_game_mode_active(app));
}

// A mode that cannot be saved is undone in both the running settings and the store's memory. Off
// is the exception: it takes effect anyway and the answer carries the save failure in its error
// field.
TEST_F(GameModeTest, FailedSaveRefusesExceptForOff) {
  load();
  app.store_files.fail_save(kStoreFile, "read-only");
  auto refused = apply_game_mode_settings(app, Settings{Mode::kAlways, {}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), std::string(kSettingsSavePrefix) + "read-only");
  EXPECT_EQ(status().settings.mode, Mode::kAuto);
  EXPECT_FALSE(app.store_files.contents(kStoreFile).contains("settings")) << "memory put back";

  auto off = apply_game_mode_settings(app, Settings{Mode::kOff, {}});
  ASSERT_TRUE(off);
  EXPECT_EQ(off->settings.mode, Mode::kOff);
  EXPECT_FALSE(off->is_protected);
  EXPECT_EQ(off->error, std::string(kSettingsSavePrefix) + "read-only");

  app.store_files.fail_save(kStoreFile, "");
  auto later = apply_game_mode_settings(app, Settings{Mode::kOff, {}});
  ASSERT_TRUE(later);
  EXPECT_FALSE(later->error) << "a successful save clears the kept failure";
}

TEST_F(GameModeTest, WritingCommandsAnswerOnlyTheDashboard) {
  load();
  // The arguments hold both a mode and a path so that one object fits all three commands, and the
  // refusal is due to the calling window, not to missing input.
  for (auto command :
       {commands::set_game_mode, commands::add_game_mode_game, commands::remove_game_mode_game}) {
    auto answer = run(command, "companion", {{"mode", "always"}, {"path", "C:\\a.exe"}});
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), kMainOnly);
  }
  // The refused calls must not have changed anything, which the untouched revision shows.
  EXPECT_EQ(status().revision, 0u);
  auto answer = run(commands::set_game_mode, "main", {{"mode", "always"}});
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ((*answer)["settings"]["mode"], "always");
  EXPECT_EQ((*answer)["reason"], "manual");
  EXPECT_FALSE(run(commands::set_game_mode, "main", {{"mode", "sometimes"}}));
  // Reading is open to the companion. The revision is 2 from the one accepted change, its settings
  // step and its protecting round; the unknown mode added nothing.
  EXPECT_EQ(call_sync("companion", "get_game_mode")["revision"], 2);
}

TEST_F(GameModeTest, AddingAndRemovingGamesThroughThePicker) {
  load();
  // The picker's result has three forms: a path, an empty optional for a cancelled dialog, or an
  // error text that the command passes on unchanged.
  picker->next = std::optional<std::string>("C:\\Games\\Foo.exe");
  auto added = run(commands::add_game_mode_game, "main");
  ASSERT_TRUE(added) << added.error();
  EXPECT_EQ((*added)["settings"]["games"],
            nlohmann::ordered_json::array({{{"path", "C:\\Games\\Foo.exe"}, {"name", "Foo.exe"}}}));
  EXPECT_TRUE(picker->last_owner);
  const auto revision = (*added)["revision"].get<uint64_t>();

  for (const char* same : {"c:/games/FOO.EXE", "\\\\?\\C:\\Games\\Foo.exe"}) {
    picker->next = std::optional<std::string>(same);
    auto again = run(commands::add_game_mode_game, "main");
    ASSERT_TRUE(again);
    EXPECT_EQ((*again)["revision"], revision) << same;
    EXPECT_EQ((*again)["settings"]["games"].size(), 1u);
  }

  // Cancelling is a success that answers with the current status.
  picker->next = std::optional<std::string>{};
  auto cancelled = run(commands::add_game_mode_game, "main");
  ASSERT_TRUE(cancelled);
  EXPECT_EQ((*cancelled)["revision"], revision);

  picker->next = std::unexpected(std::string("게임 파일 선택 실패: 12"));
  EXPECT_EQ(run(commands::add_game_mode_game, "main").error(), "게임 파일 선택 실패: 12");

  picker->next = std::optional<std::string>("C:\\Games\\notes.txt");
  EXPECT_EQ(run(commands::add_game_mode_game, "main").error(), kInvalidGamePath);
  // The path ends in a parent-directory step and so has no file name to show in the list; this
  // gets its own error, apart from the one for a wrong extension.
  picker->next = std::optional<std::string>("C:\\Games\\..");
  EXPECT_EQ(run(commands::add_game_mode_game, "main").error(), kNoFileName);

  picker->drop = true;
  EXPECT_EQ(run(commands::add_game_mode_game, "main").error(), "channel closed");
  picker->drop = false;

  // Unlike adding a duplicate, removing a path that is not in the list counts as a change of
  // settings.
  auto removed_other = run(commands::remove_game_mode_game, "main", {{"path", "C:\\Other.exe"}});
  ASSERT_TRUE(removed_other);
  EXPECT_EQ((*removed_other)["revision"], revision + 1)
      << "removing nothing still saves and announces";
  // Removal matches paths as loosely as adding does, so the spelling need not be the stored one.
  auto removed = run(commands::remove_game_mode_game, "main", {{"path", "c:/games/foo.exe"}});
  ASSERT_TRUE(removed);
  EXPECT_TRUE((*removed)["settings"]["games"].empty());
}

// 64 games is the most the list takes. The stored list loads in full, and the refused addition
// leaves it as it was.
TEST_F(GameModeTest, SixtyFifthGameIsRefused) {
  ASSERT_TRUE(app.store_files.set(kStoreFile, "settings",
                                  json{{"mode", "auto"}, {"games", games_json(64)}}));
  load();
  EXPECT_EQ(add_game_from_path(app, "C:\\G\\new.exe").error(), kTooManyGames);
  EXPECT_EQ(status().settings.games.size(), 64u);
}

TEST_F(GameModeTest, RevealCompanionPanel) {
  load();
  // Both sides are checked: the label must be a panel, which the companion itself is not, and the
  // caller must be a companion window, which main is not. Both mistakes give the same text.
  const struct {
    const char* caller;
    const char* label;
    std::optional<std::string> error;
  } kCases[] = {
      {"companion-menu", "companion", "컴패니언 패널만 표시할 수 있습니다"},
      {"main", "companion-list", "컴패니언 패널만 표시할 수 있습니다"},
      {"companion-menu", "companion-list", std::nullopt},
      {"companion", "companion-menu", std::nullopt},
  };
  for (const auto& c : kCases) {
    // Hidden before each case, so a visible panel afterwards is the command's doing.
    app.window_set.find("companion-list")->visible = false;
    app.window_set.find("companion-menu")->visible = false;
    auto answer = run(commands::reveal_companion_panel, c.caller, {{"label", c.label}});
    if (c.error) {
      EXPECT_EQ(answer.error(), *c.error) << c.caller << " " << c.label;
    } else {
      ASSERT_TRUE(answer) << answer.error();
      EXPECT_TRUE(answer->is_null());
      EXPECT_TRUE(app.window_set.find(c.label)->visible);
      EXPECT_TRUE(app.window_set.find(c.label)->focused);
    }
  }
  // A permitted label whose window is gone gets an error of its own, different from the refusal
  // above.
  app.window_set.remove("companion-list");
  EXPECT_EQ(
      run(commands::reveal_companion_panel, "companion", {{"label", "companion-list"}}).error(),
      "컴패니언 패널을 찾을 수 없습니다");

  ASSERT_TRUE(apply_game_mode_settings(app, Settings{Mode::kAlways, {}}));
  app.window_set.find("companion-menu")->visible = false;
  auto protected_answer =
      run(commands::reveal_companion_panel, "companion", {{"label", "companion-menu"}});
  // While protection is on the command reports success and leaves the panel hidden, so a good
  // answer does not mean that the panel is showing.
  ASSERT_TRUE(protected_answer);
  EXPECT_FALSE(app.window_set.find("companion-menu")->visible);
}

// The rounds where the probe reports the desktop's changes: the timers the main loop is asked
// for after each step. A report is read whatever the mode.
TEST_F(GameModeTest, RoundsFollowTheProbesReports) {
  // Keeps the requested timers in a list until the test fires them, so their periods can be read
  // after each step.
  app.main.keeps_timers = true;
  // A descriptor tells game mode that this probe can report changes; without one the rounds run at
  // a fixed pace, as the next test shows.
  probe->fd = 42;
  probe->still = true;
  desktop_in_front();
  load(true);
  using Periods = std::vector<std::chrono::milliseconds>;
  auto periods = [this] {
    // Sorted because the order in which timers were asked for does not matter here.
    auto p = app.main.timer_periods();
    std::sort(p.begin(), p.end());
    return p;
  };
  EXPECT_EQ(periods(), Periods{1000ms}) << "nothing reported: one round a second";

  // A report: a round 100 ms later, then back to the slow pace once it has looked.
  probe->still = false;
  app.main.fire_readable(42);
  // The quick round is added beside the slow timer, which stays pending; after both fire a single
  // slow one is left.
  EXPECT_EQ(periods(), (Periods{100ms, 1000ms}));
  game_in_front(kMonitor);
  // Nothing more is to be reported by the time the round looks, which is what lets it fall back to
  // the slow pace.
  probe->still = true;
  clock.advance(100ms);
  app.main.fire_timers();
  EXPECT_TRUE(status().is_protected);
  EXPECT_EQ(periods(), Periods{1000ms});

  // Released: every 100 ms through the grace, then slow again.
  desktop_in_front();
  probe->still = false;
  app.main.fire_readable(42);
  probe->still = true;
  clock.advance(100ms);
  app.main.fire_timers();
  EXPECT_EQ(periods(), Periods{100ms}) << "the grace runs on time alone";
  EXPECT_TRUE(status().is_protected);
  // The round before started the grace, so this one comes exactly 500 ms later and releases.
  clock.advance(500ms);
  app.main.fire_timers();
  EXPECT_FALSE(status().is_protected);
  EXPECT_EQ(periods(), Periods{1000ms});

  // "off" and "always" only confirm: no timer, and a report is read and changes nothing.
  ASSERT_TRUE(apply_game_mode_settings(app, Settings{Mode::kOff, {}}));
  // Fires what was still pending from auto; under off no new timer is asked for afterwards.
  app.main.fire_timers();
  EXPECT_TRUE(periods().empty());
  const int takes = probe->takes;
  probe->still = false;
  app.main.fire_readable(42);
  // The report was fetched from the probe although the mode has no use for it.
  EXPECT_GT(probe->takes, takes);
  EXPECT_TRUE(periods().empty());
  ASSERT_TRUE(apply_game_mode_settings(app, Settings{Mode::kAlways, {}}));
  EXPECT_TRUE(status().is_protected);
  EXPECT_TRUE(periods().empty());

  // A policy that failed is retried every 100 ms until it holds.
  app.window_set.remove("companion-menu");
  ASSERT_TRUE(apply_game_mode_settings(app, Settings{Mode::kOff, {}}));
  EXPECT_EQ(periods(), Periods{100ms});
  const size_t calls = app.window_set.calls().size();
  app.main.fire_timers();
  EXPECT_GT(app.window_set.calls().size(), calls);
  EXPECT_EQ(periods(), Periods{100ms});
}

// The probe has no descriptor here, so changes can be noticed only by looking. It is also not
// asked for reports, which is why takes stays 0.
TEST_F(GameModeTest, WithoutReportsTheRoundsRunEvery100Ms) {
  app.main.keeps_timers = true;
  load(true);
  EXPECT_EQ(app.main.timer_periods(), std::vector<std::chrono::milliseconds>{100ms});
  EXPECT_EQ(probe->takes, 0);
}

// With its state marked poisoned, game mode refuses both reading and changing, even to off. The
// yes-or-no question cannot return an error and answers true, whereas an app in which game mode
// was not loaded answers false.
TEST_F(GameModeTest, PoisonedStateRefusesAndCountsAsActive) {
  load();
  app.state().get<GameMode>()->poisoned = true;
  EXPECT_EQ(game_mode_snapshot(app).error(), kReadFailed);
  EXPECT_TRUE(is_game_mode_active(app));
  EXPECT_EQ(apply_game_mode_settings(app, Settings{Mode::kOff, {}}).error(), kChangeFailed);

  FakeApp empty;
  EXPECT_FALSE(is_game_mode_active(empty));
}

}  // namespace
}  // namespace quillet::game_mode
