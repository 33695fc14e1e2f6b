#include "commands/memo.h"

#include <type_traits>

#include "commands/pooled.h"
#include "models/memo.h"
#include "runtime/uuid.h"

namespace quillet::commands {
namespace {

void announce(shell::App& app, const std::string& id, memo::MemoChangeKind kind) {
  // Sending only queues; a failure to deliver changes nothing for the command.
  app.events().emit(memo::kMemoChanged, memo::change_notice(id, kind));
}

// A memo that is not stored is answered with its code, for the memo window that reacts to its
// deletion; any other failure is its text alone.
Rejection rejection(const Error& error) {
  if (error.code == memo::kNotFound) return Rejection(error.message, memo::kNotFoundCode);
  return Rejection(error.message);
}

template <class T>
std::expected<T, Rejection> coded(Result<T>&& result) {
  if (!result) return std::unexpected(rejection(result.error()));
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*result);
  }
}

}  // namespace

rt::Task<Access> memo_write_access(const Call& call, std::optional<uint64_t> request_id,
                                   std::string memo_id) {
  auto share = co_await update_guard::guard_memo_write(*call.app, request_id, call.label, memo_id);
  co_return with_pool(call, std::move(share));
}

rt::Task<Answer> list_memos(Call call) {
  const auto pool = CO_TRY(call.require<db::DbPool>("pool"));
  auto listed = co_await on_connection(*pool, memo::list_memos);
  const auto memos = CO_TRY(listed);
  // The longest answer the memo windows ask for: written as text at once, never built as a value.
  co_return written_answer(memo::to_text(memos));
}

rt::Task<Answer> get_memo(Call call) {
  const auto id = CO_TRY(call.args().get<std::string>("id"));
  const auto pool = CO_TRY(call.require<db::DbPool>("pool"));
  auto loaded = co_await on_connection(*pool, memo::load_memo, id);
  auto memo = CO_TRY(coded(std::move(loaded)));
  co_return memo::to_answer(std::move(memo));
}

rt::Task<Answer> create_memo(Call call) {
  const auto title = CO_TRY(call.args().get<std::string>("title"));
  auto granted = co_await write_access(call);
  const auto access = CO_TRY(granted);

  const std::string id = new_uuid_v4();
  {
    auto begun = co_await access.pool->begin_write();
    auto tx = CO_TRY(begun);
    CO_TRY(memo::insert_new_memo(tx.connection(), id, title));
    CO_TRY(tx.commit());
  }
  // Announced as soon as it is stored: even if the read-back fails, other windows learn of the
  // memo, so a retry never leaves a duplicate they cannot see.
  announce(*call.app, id, memo::MemoChangeKind::kUpserted);

  auto loaded = co_await on_connection(*access.pool, memo::load_memo, id);
  auto memo = CO_TRY(coded(std::move(loaded)));
  co_return memo::to_answer(std::move(memo));
}

rt::Task<Answer> delete_memo(Call call) {
  const auto id = CO_TRY(call.args().get<std::string>("id"));
  auto granted = co_await write_access(call);
  const auto access = CO_TRY(granted);

  int64_t removed = 0;
  {
    auto begun = co_await access.pool->begin_write();
    auto tx = CO_TRY(begun);
    removed = CO_TRY(memo::delete_memo_rows(tx.connection(), id));
    CO_TRY(tx.commit());
  }
  if (removed == 0) co_return reject(rejection(memo::not_found(id)));
  announce(*call.app, id, memo::MemoChangeKind::kDeleted);
  co_return Json(nullptr);
}

rt::Task<Answer> update_memo_meta(Call call) {
  const auto args = call.args();
  const auto id = CO_TRY(args.get<std::string>("id"));
  const auto title = CO_TRY(args.get<std::string>("title"));
  const auto pinned = CO_TRY(args.get<bool>("pinned"));
  const auto request_id = CO_TRY(args.get<std::optional<uint64_t>>("updateRequestId"));

  auto granted = co_await memo_write_access(call, request_id, id);
  const auto access = CO_TRY(granted);
  auto updated = co_await on_connection(*access.pool, memo::update_memo_meta, id, title, pinned);
  const int64_t changed = CO_TRY(updated);
  if (changed == 0) co_return reject(rejection(memo::not_found(id)));
  announce(*call.app, id, memo::MemoChangeKind::kUpserted);
  co_return Json(nullptr);
}

rt::Task<Answer> save_memo_content(Call call) {
  const auto args = call.args();
  const auto id = CO_TRY(args.get<std::string>("id"));
  auto blocks = CO_TRY(args.get<std::vector<memo::BlockInput>>("blocks"));
  const auto request_id = CO_TRY(args.get<std::optional<uint64_t>>("updateRequestId"));

  auto granted = co_await memo_write_access(call, request_id, id);
  const auto access = CO_TRY(granted);
  {
    auto begun = co_await access.pool->begin_write();
    auto tx = CO_TRY(begun);
    // Old body out, new body in, in one transaction: a failure anywhere keeps the old body.
    CO_TRY(coded(memo::replace_memo_body(tx.connection(), id, blocks)));
    CO_TRY(tx.commit());
  }
  announce(*call.app, id, memo::MemoChangeKind::kUpserted);
  co_return Json(nullptr);
}

}  // namespace quillet::commands
