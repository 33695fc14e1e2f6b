#include "commands/memo.h"

#include "commands/pooled.h"
#include "models/memo.h"
#include "runtime/uuid.h"
#include "update_guard/update_guard.h"

namespace quillet::commands {
namespace {

void announce(shell::App& app, const std::string& id, memo::MemoChangeKind kind) {
  // Sending only queues; a failure to deliver changes nothing for the command.
  app.events().emit(memo::kMemoChanged, memo::change_notice(id, kind));
}

}  // namespace

rt::Task<Answer> list_memos(Call call) {
  auto pool = call.require<db::DbPool>("pool");
  if (!pool) co_return reject(pool.error());
  auto memos = co_await on_connection(**pool, memo::list_memos);
  if (!memos) co_return reject(memos.error());
  co_return memo::to_answer(std::move(*memos));
}

rt::Task<Answer> get_memo(Call call) {
  auto id = call.args().get<std::string>("id");
  if (!id) co_return reject(id.error());
  auto pool = call.require<db::DbPool>("pool");
  if (!pool) co_return reject(pool.error());
  auto memo = co_await on_connection(**pool, memo::load_memo, *id);
  if (!memo) co_return reject(memo.error());
  co_return memo::to_answer(std::move(*memo));
}

rt::Task<Answer> create_memo(Call call) {
  auto title = call.args().get<std::string>("title");
  if (!title) co_return reject(title.error());
  auto share = co_await update_guard::guard_database_write(*call.app);
  if (!share) co_return reject(share.error());
  auto pool = call.require<db::DbPool>("pool");
  if (!pool) co_return reject(pool.error());

  const std::string id = new_uuid_v4();
  {
    auto tx = co_await (*pool)->begin_write();
    if (!tx) co_return reject(tx.error());
    if (auto inserted = memo::insert_new_memo(tx->connection(), id, *title); !inserted)
      co_return reject(inserted.error());
    if (auto committed = tx->commit(); !committed) co_return reject(committed.error());
  }
  // Announced as soon as it is stored: even if the read-back fails, other windows learn of the
  // memo, so a retry never leaves a duplicate they cannot see.
  announce(*call.app, id, memo::MemoChangeKind::kUpserted);

  auto memo = co_await on_connection(**pool, memo::load_memo, id);
  if (!memo) co_return reject(memo.error());
  co_return memo::to_answer(std::move(*memo));
}

rt::Task<Answer> delete_memo(Call call) {
  auto id = call.args().get<std::string>("id");
  if (!id) co_return reject(id.error());
  auto share = co_await update_guard::guard_database_write(*call.app);
  if (!share) co_return reject(share.error());
  auto pool = call.require<db::DbPool>("pool");
  if (!pool) co_return reject(pool.error());

  int64_t removed = 0;
  {
    auto tx = co_await (*pool)->begin_write();
    if (!tx) co_return reject(tx.error());
    auto rows = memo::delete_memo_rows(tx->connection(), *id);
    if (!rows) co_return reject(rows.error());
    if (auto committed = tx->commit(); !committed) co_return reject(committed.error());
    removed = *rows;
  }
  if (removed == 0) co_return reject(memo::memo_not_found(*id));
  announce(*call.app, *id, memo::MemoChangeKind::kDeleted);
  co_return Json(nullptr);
}

rt::Task<Answer> update_memo_meta(Call call) {
  const auto args = call.args();
  auto id = args.get<std::string>("id");
  if (!id) co_return reject(id.error());
  auto title = args.get<std::string>("title");
  if (!title) co_return reject(title.error());
  auto pinned = args.get<bool>("pinned");
  if (!pinned) co_return reject(pinned.error());
  auto request_id = args.get<std::optional<uint64_t>>("updateRequestId");
  if (!request_id) co_return reject(request_id.error());

  auto share = co_await update_guard::guard_memo_write(*call.app, *request_id, call.label, *id);
  if (!share) co_return reject(share.error());
  auto pool = call.require<db::DbPool>("pool");
  if (!pool) co_return reject(pool.error());
  auto changed = co_await on_connection(**pool, memo::update_memo_meta, *id, *title, *pinned);
  if (!changed) co_return reject(changed.error());
  if (*changed == 0) co_return reject(memo::memo_not_found(*id));
  announce(*call.app, *id, memo::MemoChangeKind::kUpserted);
  co_return Json(nullptr);
}

rt::Task<Answer> save_memo_content(Call call) {
  const auto args = call.args();
  auto id = args.get<std::string>("id");
  if (!id) co_return reject(id.error());
  auto blocks = args.get<std::vector<memo::BlockInput>>("blocks");
  if (!blocks) co_return reject(blocks.error());
  auto request_id = args.get<std::optional<uint64_t>>("updateRequestId");
  if (!request_id) co_return reject(request_id.error());

  auto share = co_await update_guard::guard_memo_write(*call.app, *request_id, call.label, *id);
  if (!share) co_return reject(share.error());
  auto pool = call.require<db::DbPool>("pool");
  if (!pool) co_return reject(pool.error());
  {
    auto tx = co_await (*pool)->begin_write();
    if (!tx) co_return reject(tx.error());
    // Old body out, new body in, in one transaction: a failure anywhere keeps the old body.
    if (auto replaced = memo::replace_memo_body(tx->connection(), *id, *blocks); !replaced) {
      co_return reject(replaced.error());
    }
    if (auto committed = tx->commit(); !committed) co_return reject(committed.error());
  }
  announce(*call.app, *id, memo::MemoChangeKind::kUpserted);
  co_return Json(nullptr);
}

}  // namespace quillet::commands
