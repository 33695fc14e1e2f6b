#include "commands/updater.h"

#include "updater/check.h"
#include "updater/download.h"
#include "updater/install.h"
#include "updater/updater_state.h"

namespace quillet::commands {

Answer get_update_state(const Call& call) {
  auto state = call.require<updater::UpdaterState>("UpdaterState");
  if (!state) return std::unexpected(state.error());
  auto snapshot = (*state)->update_state_for_window(call.label);
  if (!snapshot) return std::unexpected(snapshot.error());
  return updater::snapshot_json(*snapshot);
}

rt::Task<Answer> check_for_update(Call call) {
  if (call.label != updater::kMainLabel) co_return std::unexpected(std::string("forbidden"));
  auto outcome = co_await updater::run_update_check(*call.app, updater::SkipWhenReady::kNo);
  if (!outcome) co_return std::unexpected(outcome.error());
  co_return Json(nullptr);
}

rt::Task<Answer> download_update(Call call) {
  auto outcome = co_await updater::download_update(*call.app, call.label);
  if (!outcome) co_return std::unexpected(outcome.error());
  co_return Json(nullptr);
}

rt::Task<Answer> install_update(Call call) {
  auto outcome = co_await updater::install_update(*call.app, call.label);
  if (!outcome) co_return std::unexpected(outcome.error());
  co_return Json(nullptr);
}

}  // namespace quillet::commands
