#include "commands/update_preparation.h"

#include "update_guard/update_guard.h"

namespace quillet::commands {

using update_guard::UpdateGuard;

Answer get_update_preparation(const Call& call) {
  auto guard = call.require<UpdateGuard>("UpdateGuard");
  if (!guard) return std::unexpected(guard.error());
  auto snapshot = (*guard)->update_preparation_snapshot();
  if (!snapshot) return std::unexpected(snapshot.error());
  if (!*snapshot) return Json(nullptr);
  return Json(**snapshot);
}

Answer acknowledge_update_preparation(const Call& call) {
  auto args = call.args();
  auto request_id = args.get<uint64_t>("requestId");
  if (!request_id) return std::unexpected(request_id.error());
  auto saved = args.get<bool>("saved");
  if (!saved) return std::unexpected(saved.error());
  auto guard = call.require<UpdateGuard>("UpdateGuard");
  if (!guard) return std::unexpected(guard.error());
  // The label is the shell's, from the sending web view: a window answers only for itself.
  auto acknowledged = (*guard)->acknowledge_preparation(*request_id, call.label, *saved);
  if (!acknowledged) return std::unexpected(acknowledged.error());
  return Json(nullptr);
}

}  // namespace quillet::commands
