/*
 * Passes the windows' update calls on to the updater and turns its results into answers. Reading
 * the state gives a snapshot as JSON; the three actions wait for the updater to finish and answer
 * null, or its error.
 */
#include "commands/updater.h"

#include "commands/access.h"
#include "updater/check.h"
#include "updater/download.h"
#include "updater/install.h"
#include "updater/updater_state.h"

namespace quillet::commands {

Answer get_update_state(const Call& call) {
  const auto state = TRY(call.require<updater::UpdaterState>("UpdaterState"));
  const auto snapshot = TRY(state->update_state_for_window(call.label));
  return updater::snapshot_json(snapshot);
}

rt::Task<Answer> check_for_update(Call call) {
  // The check is refused here by label, while download and install hand the label on to the
  // updater.
  if (call.label != updater::kMainLabel) co_return std::unexpected(std::string("forbidden"));
  auto checked = co_await updater::run_update_check(*call.app, updater::SkipWhenReady::kNo);
  CO_TRY(checked);
  co_return Json(nullptr);
}

rt::Task<Answer> download_update(Call call) {
  auto downloaded = co_await updater::download_update(*call.app, call.label);
  CO_TRY(downloaded);
  co_return Json(nullptr);
}

rt::Task<Answer> install_update(Call call) {
  auto installed = co_await updater::install_update(*call.app, call.label);
  CO_TRY(installed);
  co_return Json(nullptr);
}

}  // namespace quillet::commands
