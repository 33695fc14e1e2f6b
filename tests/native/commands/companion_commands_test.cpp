/*
 * Checks the rules for hiding and dragging the companion window, with a fake app and a scripted
 * mouse button in place of the real ones. The fixture gives one WindowStateSaver to the app and
 * keeps its own pointer to it, so a command and its test see the same generation counter and
 * button. A drag is run to its end before the assertions read the counters.
 */
#include <gtest/gtest.h>

#include "commands/companion.h"
#include "game_mode/command_runner.h"
#include "game_mode/game_mode.h"
#include "runtime/diagnostics.h"

namespace quillet::commands {
namespace {

using shell::fake::FakeApp;
using testing::make_call;
using testing::run_task;

// Answers by counting its own reads: with down_reads at 4, the first four say down and the fifth
// says up, leaving reads at 5. A test that scripts a second drag must reset reads too.
struct ScriptedButtons final : platform::PointerButtons {
  int down_reads = 0;  // reads that answer "down" before the button is up
  int reads = 0;
  bool left_button_down() override { return reads++ < down_reads; }
};

class CompanionCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* label : {"companion", "companion-menu", "companion-list"})
      app.window_set.add(label, {.visible = true});
    saver->buttons = buttons;
    app.state().manage(saver);
  }
  Answer drag(const std::string& label) {
    return run_task(app, start_companion_drag(make_call(app, "start_companion_drag", label)));
  }

  FakeApp app;
  std::shared_ptr<ScriptedButtons> buttons = std::make_shared<ScriptedButtons>();
  std::shared_ptr<WindowStateSaver> saver = std::make_shared<WindowStateSaver>();
};

TEST_F(CompanionCommandsTest, HideCompanion) {
  auto answer = hide_companion(make_call(app, "hide_companion", "companion-menu"));
  ASSERT_TRUE(answer);
  EXPECT_FALSE(app.window_set.find("companion")->visible);
  app.window_set.remove("companion");
  EXPECT_EQ(hide_companion(make_call(app, "hide_companion", "main")).error(),
            "창을 찾을 수 없습니다: companion");
}

TEST_F(CompanionCommandsTest, DragIsOnlyForTheCharacterWindow) {
  // The refusal comes before the generation is raised, so a drag asked for from the wrong window
  // cannot outdate a save that is still pending.
  EXPECT_EQ(drag("companion-menu").error(), "컴패니언 창에서만 드래그를 시작할 수 있습니다");
  EXPECT_EQ(saver->generation.load(), 0u);
  EXPECT_EQ(app.window_set.find("companion")->drags, 0);
}

TEST_F(CompanionCommandsTest, DragWaitsForTheButtonAndRaisesTheGeneration) {
  buttons->down_reads = 4;
  ASSERT_TRUE(drag("companion"));
  EXPECT_EQ(buttons->reads, 5) << "read before the drag, then polled until the button was up";
  EXPECT_EQ(app.window_set.find("companion")->drags, 1);
  EXPECT_EQ(saver->generation.load(), 1u);

  // The button already up: no move begins, the answer comes at once and the place is still saved.
  buttons->reads = 0;
  buttons->down_reads = 0;
  ASSERT_TRUE(drag("companion"));
  EXPECT_EQ(buttons->reads, 1);
  EXPECT_EQ(app.window_set.find("companion")->drags, 1) << "no move loop for a released button";
  EXPECT_EQ(saver->generation.load(), 2u);
}

TEST_F(CompanionCommandsTest, GameModeRefusesTheDrag) {
  game_mode::GameModePlatform platform;
  platform.start_ticker = false;
  // The mode alone is enough for the refusal below: the list of games is empty.
  app.store_files.set(game_mode::kStoreFile, "settings",
                      {{"mode", "always"}, {"games", nlohmann::json::array()}});
  game_mode::load_game_mode(app, std::move(platform));
  EXPECT_EQ(drag("companion").error(), "게임 모드에서는 캐릭터를 이동할 수 없습니다");
  EXPECT_EQ(saver->generation.load(), 0u);
  EXPECT_EQ(app.window_state_saves().size(), 0u);
}

TEST_F(CompanionCommandsTest, OnlyTheNewestDragSaves) {
  // Two drags 300 ms apart: when the first one's 400 ms are up, the second has finished.
  saver->generation = 2;
  // Number 1 is behind the current generation 2, so it writes nothing; the single entry expected
  // below comes from number 2.
  EXPECT_FALSE(save_if_newest(app, *saver, 1));
  EXPECT_TRUE(save_if_newest(app, *saver, 2));
  EXPECT_EQ(app.window_state_saves(), std::vector<uint32_t>{kSavePositionAndVisibility});

  RecordedDiagnostics diagnostics;
  app.fail_window_state_save("disk full");
  // True means that this drag was still the newest, not that the save worked: the failed write
  // shows up only in the diagnostics.
  EXPECT_TRUE(save_if_newest(app, *saver, 2));
  EXPECT_TRUE(diagnostics.contains("컴패니언 창 위치 저장 실패: disk full"));
}

}  // namespace
}  // namespace quillet::commands
