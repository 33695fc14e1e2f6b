/*
 * Stores memos in three tables and turns them to and from JSON. Reads run on one snapshot and take
 * one of two paths: a single memo queries its blocks and then the items of each list block, while
 * the whole list scans each table once and joins the rows in memory. Both paths have to agree on
 * order and on which items they leave out. The writes open no transaction themselves, so a caller
 * needs one around those that take several statements. A save's blocks come in through the decoder
 * at the end and replace the old body outright.
 */
#include "models/memo.h"

#include <algorithm>
#include <unordered_map>
#include <utility>

#include "json/build.h"
#include "json/text.h"

namespace quillet::memo {
namespace {

// The one test for which blocks own items. Both read paths and the save use it, so an item row
// under a block of another type is neither written nor returned.
bool is_list_type(std::string_view type) { return type == "bullet" || type == "checklist"; }

// Both reads of a memo's body, prepared once and reused for every block and memo.
class BodyReader {
 public:
  // The constructor is private, so a reader exists only when both statements were prepared; a
  // failure of either is returned instead.
  static Result<BodyReader> prepare(db::Connection& c) {
    auto blocks = c.prepare(
        "SELECT id, memo_id, type, content, position FROM memo_blocks WHERE memo_id = ? ORDER BY "
        "position, id");
    if (!blocks) return std::unexpected(blocks.error());
    auto items = c.prepare(
        "SELECT id, block_id, text, checked, position FROM checklist_items WHERE block_id = ? "
        "ORDER BY position, id");
    if (!items) return std::unexpected(items.error());
    return BodyReader(std::move(*blocks), std::move(*items));
  }

  // Fetches the memo's blocks in full, then runs one item query for each list block. An id without
  // blocks gives an empty list, not an error, so a caller that must tell an unknown memo from an
  // empty one has to check the memo itself.
  Result<std::vector<MemoBlock>> read(std::string_view memo_id) {
    // The statement may have been run for an earlier memo, and it has to be reset before it takes
    // a new value. The item statement below needs the same for each block.
    m_blocks.reset();
    m_blocks.bind(1, memo_id);
    auto rows =
        m_blocks
            .fetch_all<int64_t, std::string, std::string, std::optional<std::string>, int64_t>();
    if (!rows) return std::unexpected(rows.error());
    std::vector<MemoBlock> out;
    out.reserve(rows->size());
    for (auto& [id, owner, type, content, position] : *rows) {
      MemoBlock block{id, std::move(owner), std::move(type), std::move(content), position, {}};
      if (is_list_type(block.type)) {
        m_items.reset();
        m_items.bind(1, block.id);
        auto items = m_items.fetch_all<int64_t, int64_t, std::string, bool, int64_t>();
        if (!items) return std::unexpected(items.error());
        block.items.reserve(items->size());
        for (auto& [item_id, block_id, text, checked, item_position] : *items) {
          block.items.push_back(
              ChecklistItem{item_id, block_id, std::move(text), checked, item_position});
        }
      }
      out.push_back(std::move(block));
    }
    return out;
  }

 private:
  BodyReader(db::Statement blocks, db::Statement items)
      : m_blocks(std::move(blocks)), m_items(std::move(items)) {}
  db::Statement m_blocks;
  db::Statement m_items;
};

}  // namespace

// Reads the fields in record order and stops at the first that fails, so one error is reported
// even when several fields are wrong.
json::Decoded<ChecklistItemInput> ChecklistItemInput::decode(json::RecordReader& reader) {
  auto text = reader.field<std::string>("text");
  if (!text) return std::unexpected(text.error());
  auto checked = reader.field<bool>("checked");
  if (!checked) return std::unexpected(checked.error());
  auto position = reader.field<int64_t>("position");
  if (!position) return std::unexpected(position.error());
  return ChecklistItemInput{std::move(*text), *checked, *position};
}

namespace {

using OJ = json::Ordered;
using json::array_of;
using json::object_of;
using json::push;
using json::put;

// Copies the texts of a record (Move false) or moves them out of it (an answer's own records).
template <bool Move, class T>
OJ text(T& field) {
  if constexpr (Move) {
    return OJ(std::move(field));
  } else {
    return OJ(field);
  }
}

// `Item` is deduced as const for the copying calls and as mutable for the moving one. One template
// therefore serves both, and their keys and key order cannot drift apart.
template <bool Move, class Item>
OJ item_json(Item& item) {
  OJ j = object_of(5);
  put(j, "id", item.id);
  put(j, "blockId", item.block_id);
  put(j, "text", text<Move>(item.text));
  put(j, "checked", item.checked);
  put(j, "position", item.position);
  return j;
}

template <bool Move, class Block>
OJ block_json(Block& block) {
  OJ j = object_of(6);
  put(j, "id", block.id);
  put(j, "memoId", text<Move>(block.memo_id));
  put(j, "type", text<Move>(block.type));
  // Absent content is written as null with its key kept, which sets it apart from an empty text.
  put(j, "content", block.content ? text<Move>(*block.content) : OJ(nullptr));
  put(j, "position", block.position);
  // Blocks without items still get an empty array, so a reader of the JSON finds the key in each
  // block.
  OJ items = array_of(block.items.size());
  for (auto& item : block.items) push(items, item_json<Move>(item));
  put(j, "items", std::move(items));
  return j;
}

template <bool Move, class M>
OJ memo_json(M& memo) {
  OJ j = object_of(6);
  put(j, "id", text<Move>(memo.id));
  put(j, "title", text<Move>(memo.title));
  put(j, "pinned", memo.pinned);
  put(j, "createdAt", text<Move>(memo.created_at));
  put(j, "updatedAt", text<Move>(memo.updated_at));
  OJ blocks = array_of(memo.blocks.size());
  for (auto& block : memo.blocks) push(blocks, block_json<Move>(block));
  put(j, "blocks", std::move(blocks));
  return j;
}

template <class List>
OJ memos_json(List& memos) {
  OJ out = array_of(memos.size());
  for (auto& memo : memos) push(out, memo_json<false>(memo));
  return out;
}

}  // namespace

json::OrderedJson to_json(const ChecklistItem& item) { return item_json<false>(item); }
json::OrderedJson to_json(const MemoBlock& block) { return block_json<false>(block); }
json::OrderedJson to_json(const Memo& memo) { return memo_json<false>(memo); }
json::OrderedJson to_json(const std::vector<Memo>& memos) { return memos_json(memos); }
// Afterwards the caller's memo still has its numbers and flags, but its texts have been moved from
// and must not be read.
json::OrderedJson to_answer(Memo&& memo) { return memo_json<true>(memo); }

// The keys, their order and the null for absent content repeat memo_json, block_json and item_json
// by hand. A field added or moved there has to be added or moved here too, or the two forms of the
// list stop matching.
std::string to_text(const std::vector<Memo>& memos) {
  // Counted only to size the buffer: 10 memos with 20 blocks and 30 items ask for 2,000 + 2,800 +
  // 2,400 = 7,200.
  size_t blocks = 0, items = 0;
  for (const auto& memo : memos) {
    blocks += memo.blocks.size();
    for (const auto& block : memo.blocks) items += block.items.size();
  }
  // Room for the usual row sizes, so the text rarely moves while it grows.
  json::TextWriter out(memos.size() * 200 + blocks * 140 + items * 80);
  out.raw("[");
  for (size_t m = 0; m < memos.size(); ++m) {
    const Memo& memo = memos[m];
    // The comma goes before each element except the first, so an empty list comes out as [] and no
    // comma trails. Blocks and items follow the same pattern.
    if (m > 0) out.raw(",");
    out.raw(R"({"id":)").string(memo.id);
    out.raw(R"(,"title":)").string(memo.title);
    out.raw(R"(,"pinned":)").boolean(memo.pinned);
    out.raw(R"(,"createdAt":)").string(memo.created_at);
    out.raw(R"(,"updatedAt":)").string(memo.updated_at);
    out.raw(R"(,"blocks":[)");
    for (size_t b = 0; b < memo.blocks.size(); ++b) {
      const MemoBlock& block = memo.blocks[b];
      if (b > 0) out.raw(",");
      out.raw(R"({"id":)").integer(block.id);
      out.raw(R"(,"memoId":)").string(block.memo_id);
      out.raw(R"(,"type":)").string(block.type);
      out.raw(R"(,"content":)");
      if (block.content) {
        out.string(*block.content);
      } else {
        out.null();
      }
      out.raw(R"(,"position":)").integer(block.position);
      out.raw(R"(,"items":[)");
      for (size_t i = 0; i < block.items.size(); ++i) {
        const ChecklistItem& item = block.items[i];
        if (i > 0) out.raw(",");
        out.raw(R"({"id":)").integer(item.id);
        out.raw(R"(,"blockId":)").integer(item.block_id);
        out.raw(R"(,"text":)").string(item.text);
        out.raw(R"(,"checked":)").boolean(item.checked);
        out.raw(R"(,"position":)").integer(item.position).raw("}");
      }
      out.raw("]}");
    }
    out.raw("]}");
  }
  out.raw("]");
  return out.take();
}

json::OrderedJson change_notice(std::string_view id, MemoChangeKind kind) {
  json::OrderedJson j;
  j["id"] = std::string(id);
  // Anything other than kUpserted is written as "deleted", so a new kind needs its own case here.
  j["kind"] = kind == MemoChangeKind::kUpserted ? "upserted" : "deleted";
  return j;
}

std::string memo_not_found(std::string_view id) { return "memo not found: " + std::string(id); }

Error not_found(std::string_view id) { return Error::of(memo_not_found(id), kNotFound); }

namespace {

// The reads of one answer share one snapshot. Statement by statement, a save committed between
// a memo's block query and its item queries would show the old blocks without their items; and
// one shared lock for the whole read spares every statement its own lock round trip.
template <class Read>
auto on_one_snapshot(db::Connection& c, Read&& read) -> decltype(read()) {
  // With autocommit off the caller already holds a transaction. Its snapshot covers the read, and
  // a second begin inside it would fail.
  if (!c.autocommit()) return read();
  auto tx = db::Transaction::begin_read(c);
  // The return type is spelled out above because this return and the one of `result` have
  // different types, which plain deduction would reject.
  if (!tx) return std::unexpected(tx.error());
  auto result = read();
  // A failed read leaves before the commit, so its own error is the answer and not one from ending
  // the transaction.
  if (!result) return result;
  if (auto done = tx->commit(); !done) return std::unexpected(done.error());
  return result;
}

Result<Memo> read_memo(db::Connection& c, std::string_view id) {
  auto row = c.fetch_optional<std::string, std::string, bool, std::string, std::string>(
      "SELECT id, title, pinned, created_at, updated_at FROM memos WHERE id = ?", id);
  if (!row) return std::unexpected(row.error());
  // The outer check was for a failed query; this one is for a query that worked and found no row.
  if (!*row) return std::unexpected(not_found(id));
  auto& [memo_id, title, pinned, created_at, updated_at] = **row;
  auto reader = BodyReader::prepare(c);
  if (!reader) return std::unexpected(reader.error());
  // The blocks have to be read while `memo_id` still holds its text, since building the record
  // below moves it away.
  auto blocks = reader->read(memo_id);
  if (!blocks) return std::unexpected(blocks.error());
  return Memo{std::move(memo_id),    std::move(title),      pinned,
              std::move(created_at), std::move(updated_at), std::move(*blocks)};
}

// Steps a prepared statement to its end, handing each row to `take`.
template <class Take>
Result<> each_row(db::Connection& c, std::string_view sql, Take&& take) {
  // Stops at the first failure, whether it comes from the step or from `take`; rows already handed
  // over are not undone. Callers that fill a vector drop it in that case.
  auto stmt = c.prepare(sql);
  if (!stmt) return std::unexpected(stmt.error());
  for (;;) {
    auto more = stmt->step();
    if (!more) return std::unexpected(more.error());
    if (!*more) return {};
    // `take` gets the row before the next step and has to copy what it keeps, because the column
    // data does not outlive that step.
    if (auto taken = take(stmt->row()); !taken) return std::unexpected(taken.error());
  }
}

// A memo's blocks, or a block's items, in the order one memo's own read gives them.
template <class Rows>
void put_in_order(Rows& rows) {
  // Mirrors the ORDER BY position, id of BodyReader. The id settles equal positions, so an
  // unstable sort still gives one fixed order: ids 7, 9, 8 at positions 0, 1, 1 become 7, 8, 9.
  const auto by_position = [](const auto& a, const auto& b) {
    return a.position != b.position ? a.position < b.position : a.id < b.id;
  };
  // Rows arrive by id, which is often the order of their positions already, so the check usually
  // spares the sort.
  if (!std::is_sorted(rows.begin(), rows.end(), by_position))
    std::sort(rows.begin(), rows.end(), by_position);
}

// The whole list in three statements, one per table, instead of two per memo: the same
// answer (memos in table order, blocks and items by position) at a fraction of the cost. Each
// statement walks its own table in storage order, one pass over its pages: walking the owner
// indexes instead costs a seek of the table for every row, in the order of the memos' random
// ids (about three times the time at 5,000 memos, more once the file outgrows the page
// cache). Rows go straight into their owners, which are looked up only when they change (a save
// writes a memo's blocks, and a block's items, one after another); each owner's rows are put in
// order at the end.
Result<std::vector<Memo>> read_memos(db::Connection& c) {
  std::vector<Memo> out;
  auto memos = each_row(c, "SELECT id, title, pinned, created_at, updated_at FROM memos",
                        [&](const db::Row& row) -> Result<> {
                          auto values =
                              row.read<std::string, std::string, bool, std::string, std::string>();
                          if (!values) return std::unexpected(values.error());
                          auto& [id, title, pinned, created_at, updated_at] = *values;
                          out.push_back(Memo{std::move(id),
                                             std::move(title),
                                             pinned,
                                             std::move(created_at),
                                             std::move(updated_at),
                                             {}});
                          return {};
                        });
  if (!memos) return std::unexpected(memos.error());
  // Views of the records' own ids: `out` no longer grows.
  std::unordered_map<std::string_view, Memo*> memo_at;
  memo_at.reserve(out.size());
  // A short string keeps its text inside the record itself, so even moving a Memo would leave its
  // key dangling. `out` must not be sorted or reordered while this map is in use.
  for (auto& memo : out) memo_at.emplace(memo.id, &memo);

  // Where each list block landed (memo index, block index), in the order of the block ids:
  // only list blocks carry items.
  struct ListBlock {
    int64_t id;
    size_t memo;
    size_t block;
  };
  std::vector<ListBlock> list_blocks;
  Memo* owner = nullptr;
  // The order by id does two jobs: it leaves `list_blocks` sorted for the binary search below, and
  // it keeps blocks written by one save together, so the owner rarely has to be looked up.
  auto blocks = each_row(
      c, "SELECT id, memo_id, type, content, position FROM memo_blocks ORDER BY id",
      [&](const db::Row& row) -> Result<> {
        auto values =
            row.read<int64_t, std::string, std::string, std::optional<std::string>, int64_t>();
        if (!values) return std::unexpected(values.error());
        auto& [id, memo_id, type, content, position] = *values;
        if (owner == nullptr || owner->id != memo_id) {
          const auto found = memo_at.find(memo_id);
          owner = found == memo_at.end() ? nullptr : found->second;
        }
        // A block whose memo is not in the table is skipped without an error. It never enters
        // `list_blocks`, so its items are skipped as well.
        if (owner == nullptr) return {};
        if (is_list_type(type)) {
          // Recorded before the push below, when the size is still the index the new block will
          // get: the third memo with two blocks so far gives memo 2, block 2. Indices are used
          // because a growing `blocks` vector would invalidate pointers to its elements.
          list_blocks.push_back(
              ListBlock{id, static_cast<size_t>(owner - out.data()), owner->blocks.size()});
        }
        owner->blocks.push_back(
            MemoBlock{id, std::move(memo_id), std::move(type), std::move(content), position, {}});
        return {};
      });
  if (!blocks) return std::unexpected(blocks.error());

  // The blocks stay where they landed until every item is in: `list_blocks` points into them.
  const ListBlock* last = nullptr;
  auto items =
      each_row(c, "SELECT id, block_id, text, checked, position FROM checklist_items ORDER BY id",
               [&](const db::Row& row) -> Result<> {
                 auto values = row.read<int64_t, int64_t, std::string, bool, int64_t>();
                 if (!values) return std::unexpected(values.error());
                 auto& [id, block_id, text, checked, position] = *values;
                 if (last == nullptr || last->id != block_id) {
                   // lower_bound finds the first id that is not smaller, which need not be the
                   // wanted one. With ids 4, 9 and 12, a search for 10 lands on 12, and the
                   // comparison below turns that into no owner.
                   const auto found = std::lower_bound(
                       list_blocks.begin(), list_blocks.end(), block_id,
                       [](const ListBlock& block, int64_t wanted) { return block.id < wanted; });
                   last = found == list_blocks.end() || found->id != block_id ? nullptr : &*found;
                 }
                 // Items of unknown blocks and of blocks that hold no list are dropped, just as
                 // the single-memo read never asks for them.
                 if (last == nullptr) return {};
                 out[last->memo].blocks[last->block].items.push_back(
                     ChecklistItem{id, block_id, std::move(text), checked, position});
                 return {};
               });
  if (!items) return std::unexpected(items.error());

  for (auto& memo : out) {
    // Sorting moves the blocks, each with its items, so from here on the indices in `list_blocks`
    // no longer fit and must not be used.
    put_in_order(memo.blocks);
    for (auto& block : memo.blocks) put_in_order(block.items);
  }
  return out;
}

}  // namespace

// Unlike load_memo, this answers an unknown id with an empty list, because the memos table is not
// consulted.
Result<std::vector<MemoBlock>> load_memo_blocks(db::Connection& c, std::string_view memo_id) {
  return on_one_snapshot(c, [&]() -> Result<std::vector<MemoBlock>> {
    auto reader = BodyReader::prepare(c);
    if (!reader) return std::unexpected(reader.error());
    return reader->read(memo_id);
  });
}

Result<Memo> load_memo(db::Connection& c, std::string_view id) {
  return on_one_snapshot(c, [&] { return read_memo(c, id); });
}

Result<std::vector<Memo>> list_memos(db::Connection& c) {
  return on_one_snapshot(c, [&] { return read_memos(c); });
}

// Pinned and both timestamps are not given here and fall to the table's defaults. The first block
// goes in by a second statement, so without a transaction a failure there would leave a memo with
// no block.
Result<> insert_new_memo(db::Connection& c, std::string_view id, std::string_view title) {
  if (auto r = c.execute("INSERT INTO memos (id, title) VALUES (?, ?)", id, title); !r) {
    return std::unexpected(r.error());
  }
  if (auto r = c.execute(
          "INSERT INTO memo_blocks (memo_id, type, content, position) VALUES (?, 'text', '', 0)",
          id);
      !r) {
    return std::unexpected(r.error());
  }
  return {};
}

// The order matters: items are found through their block rows, so deleting the blocks first would
// leave the subquery empty and the items behind. The count comes from the last statement alone and
// says whether the memo existed.
Result<int64_t> delete_memo_rows(db::Connection& c, std::string_view id) {
  if (auto r = c.execute("DELETE FROM checklist_items WHERE block_id IN (SELECT id FROM "
                         "memo_blocks WHERE memo_id = ?)",
                         id);
      !r) {
    return std::unexpected(r.error());
  }
  if (auto r = c.execute("DELETE FROM memo_blocks WHERE memo_id = ?", id); !r)
    return std::unexpected(r.error());
  auto removed = c.execute("DELETE FROM memos WHERE id = ?", id);
  if (!removed) return std::unexpected(removed.error());
  return removed->rows_affected;
}

// An unknown id is not an error here but a count of 0, which the caller has to check. The
// timestamp moves even when title and pinned stay the same.
Result<int64_t> update_memo_meta(db::Connection& c, std::string_view id, std::string_view title,
                                 bool pinned) {
  auto changed = c.execute(
      "UPDATE memos SET title = ?, pinned = ?, updated_at = CURRENT_TIMESTAMP WHERE id = ?", title,
      pinned, id);
  if (!changed) return std::unexpected(changed.error());
  return changed->rows_affected;
}

Result<> replace_memo_body(db::Connection& c, std::string_view id,
                           const std::vector<BlockInput>& blocks) {
  auto exists = c.fetch_optional<int64_t>("SELECT 1 FROM memos WHERE id = ?", id);
  if (!exists) return std::unexpected(exists.error());
  if (!*exists) return std::unexpected(not_found(id));
  if (auto r = c.execute("DELETE FROM checklist_items WHERE block_id IN (SELECT id FROM "
                         "memo_blocks WHERE memo_id = ?)",
                         id);
      !r) {
    return std::unexpected(r.error());
  }
  if (auto r = c.execute("DELETE FROM memo_blocks WHERE memo_id = ?", id); !r)
    return std::unexpected(r.error());

  // Both inserts are prepared once and rebound for each row, so a long memo does not pay for
  // parsing the SQL again per line.
  auto insert_block =
      c.prepare("INSERT INTO memo_blocks (memo_id, type, content, position) VALUES (?, ?, ?, ?)");
  if (!insert_block) return std::unexpected(insert_block.error());
  auto insert_item = c.prepare(
      "INSERT INTO checklist_items (block_id, text, checked, position) VALUES (?, ?, ?, ?)");
  if (!insert_item) return std::unexpected(insert_item.error());
  // Blocks are written as new rows and not matched to the old ones, so callers must not count on
  // block or item ids surviving a save. Positions are stored as sent, without renumbering.
  for (const auto& block : blocks) {
    insert_block->reset();
    insert_block->bind_all(id, block.type, block.content, block.position);
    auto inserted = insert_block->run();
    if (!inserted) return std::unexpected(inserted.error());
    // Items sent with a block of another type are dropped without an error.
    if (!is_list_type(block.type)) continue;
    // Bullet lines have no checked state: they are always stored unchecked.
    const bool keep_checked = block.type == "checklist";
    for (const auto& item : block.items) {
      insert_item->reset();
      // The block's row id comes from the result of its own insert, so the item inserts, which
      // produce row ids too, cannot change it midway.
      insert_item->bind_all(inserted->last_insert_rowid, item.text, keep_checked && item.checked,
                            item.position);
      if (auto r = insert_item->run(); !r) return std::unexpected(r.error());
    }
  }
  // Runs even when `blocks` is empty, so clearing a memo also counts as a change.
  if (auto r = c.execute("UPDATE memos SET updated_at = CURRENT_TIMESTAMP WHERE id = ?", id); !r) {
    return std::unexpected(r.error());
  }
  return {};
}

}  // namespace quillet::memo

namespace quillet::json {

Decoded<memo::BlockInput> Decode<memo::BlockInput>::from(const Json& value) {
  auto reader = RecordReader::open(value);
  if (!reader) return std::unexpected(reader.error());
  // "items" may be left out, but a null in its place is refused like any other wrong type.
  const Json* items_slot = nullptr;
  // The object form is searched by key, the array form by place: items is the fourth element. An
  // array of three has no slot for it and counts as left out.
  if (value.is_object()) {
    if (auto it = value.find("items"); it != value.end()) items_slot = &*it;
  } else if (value.size() >= 4) {
    items_slot = &value[3];
  }
  // This has to be caught here because the optional field read below would take null as absent. It
  // also comes before the other fields, so a null is reported ahead of a fault in type, content or
  // position.
  if (items_slot != nullptr && items_slot->is_null()) {
    return std::unexpected("field `items`: expected a sequence, found " + describe(*items_slot));
  }
  auto type = reader->field<std::string>("type");
  if (!type) return std::unexpected(type.error());
  auto content = reader->field<std::optional<std::string>>("content");
  if (!content) return std::unexpected(content.error());
  auto position = reader->field<int64_t>("position");
  if (!position) return std::unexpected(position.error());
  auto items = reader->field<std::optional<std::vector<memo::ChecklistItemInput>>>("items");
  if (!items) return std::unexpected(items.error());
  if (auto done = reader->finish(); !done) return std::unexpected(done.error());
  // Items left out and an empty array both end as an empty list, so the save treats them alike.
  return memo::BlockInput{std::move(*type), std::move(*content), *position,
                          items->value_or(std::vector<memo::ChecklistItemInput>{})};
}

}  // namespace quillet::json
