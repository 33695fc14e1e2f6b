/*
 * Answers window calls that read or change game mode, and shows a companion panel on request. The
 * commands that are tasks check the calling window's label first, then pass each step that touches
 * the app to the main thread as a lambda and await its result; the plain read works on the spot.
 * Steps give back a status or an error text, which to_answer turns into the answer. Adding a game
 * needs its steps in order: window handle, file dialog, then storing the path or taking a
 * snapshot.
 */
#include "commands/game_mode.h"

#include "commands/co_try.h"
#include "game_mode/game_mode.h"
#include "game_mode/game_picker.h"
#include "game_mode/settings_codec.h"
#include "runtime/oneshot.h"
#include "runtime/run_on_main.h"

namespace quillet::commands {
namespace {

using game_mode::GameModeStatus;
using StatusAnswer = std::expected<GameModeStatus, std::string>;

Answer to_answer(const StatusAnswer& status) {
  if (!status) return std::unexpected(status.error());
  return game_mode::status_json(*status);
}

bool from_main(const Call& call) { return call.label == "main"; }

}  // namespace

Answer get_game_mode(const Call& call) {
  return to_answer(game_mode::game_mode_snapshot(*call.app));
}

rt::Task<Answer> set_game_mode(Call call) {
  if (!from_main(call)) co_return std::unexpected(game_mode::kMainOnly);
  const game_mode::Mode wanted = CO_TRY(call.args().get<game_mode::Mode>("mode"));
  shell::App* app = call.app;
  auto step = [app, wanted] { return game_mode::set_game_mode_on_main(*app, wanted); };
  auto status = co_await rt::run_on_main_thread(app->main_thread(), std::move(step));
  co_return to_answer(status);
}

rt::Task<Answer> add_game_mode_game(Call call) {
  if (!from_main(call)) co_return std::unexpected(game_mode::kMainOnly);
  shell::App* app = call.app;
  const std::string label = call.label;
  // The picker is given the native handle of the calling window, which is "main" once the check
  // above has passed.
  auto handle_step = [app, label]() -> std::expected<uint64_t, std::string> {
    auto handle = app->windows().native_handle(label);
    if (!handle) return std::unexpected(handle.error().message);
    return *handle;
  };
  auto found = co_await rt::run_on_main_thread(app->main_thread(), std::move(handle_step));
  const uint64_t owner = CO_TRY(found);

  // The dialog runs inside the main loop; the task waits for its one answer.
  auto [sender, receiver] = rt::OneShot<game_mode::PickOutcome>::make();
  // Mutable because running the step moves the sender on into the picker's callback, so the step
  // can run only once.
  auto open_step = [app, handle = owner,
                    sender = std::move(sender)]() mutable -> std::expected<bool, std::string> {
    auto state = app->state().get<game_mode::GameMode>();
    if (!state || !state->platform.picker) return std::unexpected("게임 파일 선택 실패: 0");
    auto deliver = [sender = std::move(sender)](game_mode::PickOutcome outcome) mutable {
      sender.send(std::move(outcome));
    };
    state->platform.picker->pick(handle, std::move(deliver));
    return true;
  };
  auto opened = co_await rt::run_on_main_thread(app->main_thread(), std::move(open_step));
  // An error must end the command before the wait below: when the step stops early, no dialog was
  // opened to send an outcome.
  CO_TRY(opened);
  auto received = co_await receiver.receive();
  if (!received) co_return std::unexpected(std::string(kMainChannelClosed));
  // Two layers come off: a failed pick ends the command here, and what is left may still be empty.
  const auto picked = CO_TRY(*received);

  // An empty pick is not an error; the caller gets the current status and nothing is added.
  if (!picked) {
    auto snapshot_step = [app] { return game_mode::game_mode_snapshot(*app); };
    co_return to_answer(
        co_await rt::run_on_main_thread(app->main_thread(), std::move(snapshot_step)));
  }
  std::string path = *picked;
  auto add_step = [app, path] { return game_mode::add_game_from_path(*app, path); };
  co_return to_answer(co_await rt::run_on_main_thread(app->main_thread(), std::move(add_step)));
}

rt::Task<Answer> remove_game_mode_game(Call call) {
  if (!from_main(call)) co_return std::unexpected(game_mode::kMainOnly);
  auto path = CO_TRY(call.args().get<std::string>("path"));
  shell::App* app = call.app;
  auto step = [app, path = std::move(path)] { return game_mode::remove_game_by_path(*app, path); };
  co_return to_answer(co_await rt::run_on_main_thread(app->main_thread(), std::move(step)));
}

rt::Task<Answer> reveal_companion_panel(Call call) {
  auto label = CO_TRY(call.args().get<std::string>("label"));
  // "companion" may ask for a panel but is no target itself: "companion" asking for
  // "companion-list" passes, while "companion-menu" asking for "companion" is refused, as is
  // "main" asking for either panel.
  const bool caller_ok =
      call.label == "companion" || call.label == "companion-menu" || call.label == "companion-list";
  const bool target_ok = label == "companion-menu" || label == "companion-list";
  if (!caller_ok || !target_ok) co_return std::unexpected("컴패니언 패널만 표시할 수 있습니다");
  shell::App* app = call.app;
  auto step = [app, panel = std::move(label)]() -> std::expected<bool, std::string> {
    // Active game mode answers success without showing anything, so the caller cannot tell this
    // from a shown panel.
    if (game_mode::is_game_mode_active(*app)) return true;
    auto& windows = app->windows();
    if (!windows.exists(panel)) return std::unexpected("컴패니언 패널을 찾을 수 없습니다");
    if (auto shown = windows.show(panel); !shown) return std::unexpected(shown.error().message);
    if (auto focused = windows.set_focus(panel); !focused)
      return std::unexpected(focused.error().message);
    return true;
  };
  auto shown = co_await rt::run_on_main_thread(app->main_thread(), std::move(step));
  CO_TRY(shown);
  co_return nullptr;
}

}  // namespace quillet::commands
