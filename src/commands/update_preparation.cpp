#include "commands/update_preparation.h"

#include "runtime/result.h"
#include "update_guard/update_guard.h"

namespace quillet::commands {

using update_guard::UpdateGuard;

Answer get_update_preparation(const Call& call) {
  const auto guard = TRY(call.require<UpdateGuard>("UpdateGuard"));
  const auto request_id = TRY(guard->update_preparation_snapshot());
  if (!request_id) return Json(nullptr);
  return Json(*request_id);
}

Answer acknowledge_update_preparation(const Call& call) {
  auto args = call.args();
  const auto request_id = TRY(args.get<uint64_t>("requestId"));
  const bool saved = TRY(args.get<bool>("saved"));
  const auto guard = TRY(call.require<UpdateGuard>("UpdateGuard"));
  // The label is the shell's, from the sending web view: a window answers only for itself.
  TRY(guard->acknowledge_preparation(request_id, call.label, saved));
  return Json(nullptr);
}

}  // namespace quillet::commands
