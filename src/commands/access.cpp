#include "commands/access.h"

namespace quillet::commands {
namespace {

Access with_pool(const Call& call, update_guard::Outcome<update_guard::WriteShare> share) {
  if (!share) return std::unexpected(std::move(share).error());
  auto pool = call.require<db::DbPool>("pool");
  if (!pool) return std::unexpected(std::move(pool).error());
  return WriteAccess{std::move(*share), std::move(*pool)};
}

}  // namespace

rt::Task<Access> write_access(const Call& call) {
  auto share = co_await update_guard::guard_database_write(*call.app);
  co_return with_pool(call, std::move(share));
}

rt::Task<Access> memo_write_access(const Call& call, std::optional<uint64_t> request_id,
                                   std::string memo_id) {
  auto share = co_await update_guard::guard_memo_write(*call.app, request_id, call.label, memo_id);
  co_return with_pool(call, std::move(share));
}

}  // namespace quillet::commands
