/*
 * Begins a drag of the character window on the main thread, waits on the blocking pool for the
 * button to come up, then schedules a delayed save of the position. WindowStateSaver's counter
 * links the drags: each one that gets this far takes the next number, and a save gives way when it
 * finds a newer one. The snapshot, consent and hide commands are plain functions that answer
 * directly.
 */
#include "commands/companion.h"

#include <chrono>
#include <thread>

#include "activity/activity_monitor.h"
#include "commands/co_try.h"
#include "game_mode/game_mode.h"
#include "runtime/diagnostics.h"
#include "runtime/run_on_main.h"
#include "runtime/runtime.h"

namespace quillet::commands {

using namespace std::chrono_literals;

std::expected<void, std::string> hide_window(shell::App& app, std::string_view label) {
  if (!app.windows().exists(label))
    return std::unexpected("창을 찾을 수 없습니다: " + std::string(label));
  if (auto hidden = app.windows().hide(label); !hidden)
    return std::unexpected(hidden.error().message);
  return {};
}

Answer get_activity_snapshot(const Call& call) {
  const auto adapter = TRY(call.require<activity::ActivityAdapter>("ActivityAdapter"));
  return activity::snapshot_json(activity::activity_snapshot(*adapter));
}

Answer set_activity_consent(const Call& call) {
  const bool typing = TRY(call.args().get<bool>("externalTyping"));
  const auto adapter = TRY(call.require<activity::ActivityAdapter>("ActivityAdapter"));
  return activity::consent_json(activity::configure_activity_monitor(*call.app, *adapter, typing));
}

Answer hide_companion(const Call& call) {
  TRY(hide_window(*call.app, "companion"));
  return nullptr;
}

void wait_for_drag_end(platform::PointerButtons& buttons) {
  while (buttons.left_button_down()) std::this_thread::sleep_for(16ms);
}

// True means that this generation was still the newest. A save that fails is logged and answers
// true as well.
bool save_if_newest(shell::App& app, WindowStateSaver& saver, uint64_t generation) {
  if (saver.generation.load() != generation) return false;
  if (auto saved = app.save_window_state(kSavePositionAndVisibility); !saved) {
    diagnostic("컴패니언 창 위치 저장 실패: " + saved.error().message);
  }
  return true;
}

// The generation is tested after the wait, which spares a needless job, and again on the pool, as
// another drag may have ended meanwhile. If drags 7 and 8 end 200 ms apart, 7 wakes to find 8 and
// stops, and 8 saves.
rt::Task<void> save_companion_position_later(shell::App* app,
                                             std::shared_ptr<WindowStateSaver> saver,
                                             uint64_t generation) {
  co_await rt::sleep_for(400ms);
  if (saver->generation.load() != generation) co_return;
  auto save = [app, saver, generation] { return save_if_newest(*app, *saver, generation); };
  try {
    co_await app->runtime().run_blocking(std::move(save));
  } catch (const std::exception& e) {
    diagnostic(std::string("컴패니언 창 위치 저장 작업 실패: ") + e.what());
  }
}

rt::Task<Answer> start_companion_drag(Call call) {
  if (call.label != "companion")
    co_return std::unexpected("컴패니언 창에서만 드래그를 시작할 수 있습니다");
  const auto saver = CO_TRY(call.require<WindowStateSaver>("WindowStateSaver"));
  shell::App* app = call.app;
  auto buttons = saver->buttons;
  auto begin = [app, buttons]() -> std::expected<bool, std::string> {
    if (game_mode::is_game_mode_active(*app))
      return std::unexpected("게임 모드에서는 캐릭터를 이동할 수 없습니다");
    // A press that ended before the drag was asked for (a quick flick) moves nothing: a move
    // begun now would follow the bare pointer until the next click.
    if (buttons && !buttons->left_button_down()) return false;
    if (auto dragging = app->windows().start_dragging("companion"); !dragging) {
      return std::unexpected(dragging.error().message);
    }
    return true;
  };
  auto begun = co_await rt::run_on_main_thread(app->main_thread(), std::move(begin));
  const bool started = CO_TRY(begun);

  if (started) {
    auto wait = [buttons] {
      if (buttons) wait_for_drag_end(*buttons);
      return true;
    };
    try {
      co_await app->runtime().run_blocking(std::move(wait));
    } catch (const std::exception& e) {
      co_return std::unexpected(std::string(e.what()));
    }
  }
  // fetch_add gives the old value, so one is added to get this drag's own number: 4 becomes 5. A
  // press that had already ended also comes here and schedules a save.
  const uint64_t generation = saver->generation.fetch_add(1) + 1;
  app->runtime().spawn(save_companion_position_later(app, saver, generation));
  co_return nullptr;
}

}  // namespace quillet::commands
