#include "models/memo.h"

#include <unordered_map>
#include <utility>

#include "json/build.h"

namespace quillet::memo {
namespace {

bool is_list_type(std::string_view type) { return type == "bullet" || type == "checklist"; }

// Both reads of a memo's body, prepared once and reused for every block and memo.
class BodyReader {
 public:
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

  Result<std::vector<MemoBlock>> read(std::string_view memo_id) {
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
  put(j, "content", block.content ? text<Move>(*block.content) : OJ(nullptr));
  put(j, "position", block.position);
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

template <bool Move, class List>
OJ memos_json(List& memos) {
  OJ out = array_of(memos.size());
  for (auto& memo : memos) push(out, memo_json<Move>(memo));
  return out;
}

}  // namespace

json::OrderedJson to_json(const ChecklistItem& item) { return item_json<false>(item); }
json::OrderedJson to_json(const MemoBlock& block) { return block_json<false>(block); }
json::OrderedJson to_json(const Memo& memo) { return memo_json<false>(memo); }
json::OrderedJson to_json(const std::vector<Memo>& memos) { return memos_json<false>(memos); }
json::OrderedJson to_answer(Memo&& memo) { return memo_json<true>(memo); }
json::OrderedJson to_answer(std::vector<Memo>&& memos) { return memos_json<true>(memos); }

json::OrderedJson change_notice(std::string_view id, MemoChangeKind kind) {
  json::OrderedJson j;
  j["id"] = std::string(id);
  j["kind"] = kind == MemoChangeKind::kUpserted ? "upserted" : "deleted";
  return j;
}

std::string memo_not_found(std::string_view id) { return "memo not found: " + std::string(id); }

namespace {

// The reads of one answer share one snapshot. Statement by statement, a save committed between
// a memo's block query and its item queries would show the old blocks without their items; and
// one shared lock for the whole read spares every statement its own lock round trip.
template <class Read>
auto on_one_snapshot(db::Connection& c, Read&& read) -> decltype(read()) {
  if (!c.autocommit()) return read();
  auto tx = db::Transaction::begin_read(c);
  if (!tx) return std::unexpected(tx.error());
  auto result = read();
  if (!result) return result;
  if (auto done = tx->commit(); !done) return std::unexpected(done.error());
  return result;
}

Result<Memo> read_memo(db::Connection& c, std::string_view id) {
  auto row = c.fetch_optional<std::string, std::string, bool, std::string, std::string>(
      "SELECT id, title, pinned, created_at, updated_at FROM memos WHERE id = ?", id);
  if (!row) return std::unexpected(row.error());
  if (!*row) return fail(memo_not_found(id));
  auto& [memo_id, title, pinned, created_at, updated_at] = **row;
  auto reader = BodyReader::prepare(c);
  if (!reader) return std::unexpected(reader.error());
  auto blocks = reader->read(memo_id);
  if (!blocks) return std::unexpected(blocks.error());
  return Memo{std::move(memo_id),    std::move(title),      pinned,
              std::move(created_at), std::move(updated_at), std::move(*blocks)};
}

// The whole list in three statements, one per table, instead of two per memo: the same
// answer (memos in table order, blocks and items by position) at a fraction of the cost.
Result<std::vector<Memo>> read_memos(db::Connection& c) {
  auto rows = c.fetch_all<std::string, std::string, bool, std::string, std::string>(
      "SELECT id, title, pinned, created_at, updated_at FROM memos");
  if (!rows) return std::unexpected(rows.error());
  auto blocks = c.fetch_all<int64_t, std::string, std::string, std::optional<std::string>, int64_t>(
      "SELECT id, memo_id, type, content, position FROM memo_blocks ORDER BY memo_id, position, "
      "id");
  if (!blocks) return std::unexpected(blocks.error());
  auto items = c.fetch_all<int64_t, int64_t, std::string, bool, int64_t>(
      "SELECT id, block_id, text, checked, position FROM checklist_items ORDER BY block_id, "
      "position, id");
  if (!items) return std::unexpected(items.error());

  std::vector<Memo> out;
  out.reserve(rows->size());
  std::unordered_map<std::string, size_t> memo_at;
  memo_at.reserve(rows->size());
  for (auto& [id, title, pinned, created_at, updated_at] : *rows) {
    memo_at.emplace(id, out.size());
    out.push_back(Memo{
        std::move(id), std::move(title), pinned, std::move(created_at), std::move(updated_at), {}});
  }
  // Where each list block landed, by id: only list blocks carry items.
  std::unordered_map<int64_t, std::pair<size_t, size_t>> list_block_at;
  for (auto& [id, owner, type, content, position] : *blocks) {
    const auto memo = memo_at.find(owner);
    if (memo == memo_at.end()) continue;
    auto& memo_blocks = out[memo->second].blocks;
    if (is_list_type(type)) list_block_at.emplace(id, std::pair{memo->second, memo_blocks.size()});
    memo_blocks.push_back(
        MemoBlock{id, std::move(owner), std::move(type), std::move(content), position, {}});
  }
  for (auto& [item_id, block_id, text, checked, item_position] : *items) {
    const auto at = list_block_at.find(block_id);
    if (at == list_block_at.end()) continue;
    out[at->second.first].blocks[at->second.second].items.push_back(
        ChecklistItem{item_id, block_id, std::move(text), checked, item_position});
  }
  return out;
}

}  // namespace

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
  if (!*exists) return fail(memo_not_found(id));
  if (auto r = c.execute("DELETE FROM checklist_items WHERE block_id IN (SELECT id FROM "
                         "memo_blocks WHERE memo_id = ?)",
                         id);
      !r) {
    return std::unexpected(r.error());
  }
  if (auto r = c.execute("DELETE FROM memo_blocks WHERE memo_id = ?", id); !r)
    return std::unexpected(r.error());

  auto insert_block =
      c.prepare("INSERT INTO memo_blocks (memo_id, type, content, position) VALUES (?, ?, ?, ?)");
  if (!insert_block) return std::unexpected(insert_block.error());
  auto insert_item = c.prepare(
      "INSERT INTO checklist_items (block_id, text, checked, position) VALUES (?, ?, ?, ?)");
  if (!insert_item) return std::unexpected(insert_item.error());
  for (const auto& block : blocks) {
    insert_block->reset();
    insert_block->bind_all(id, block.type, block.content, block.position);
    auto inserted = insert_block->run();
    if (!inserted) return std::unexpected(inserted.error());
    if (!is_list_type(block.type)) continue;
    // Bullet lines have no checked state: they are always stored unchecked.
    const bool keep_checked = block.type == "checklist";
    for (const auto& item : block.items) {
      insert_item->reset();
      insert_item->bind_all(inserted->last_insert_rowid, item.text, keep_checked && item.checked,
                            item.position);
      if (auto r = insert_item->run(); !r) return std::unexpected(r.error());
    }
  }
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
  if (value.is_object()) {
    if (auto it = value.find("items"); it != value.end()) items_slot = &*it;
  } else if (value.size() >= 4) {
    items_slot = &value[3];
  }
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
  return memo::BlockInput{std::move(*type), std::move(*content), *position,
                          items->value_or(std::vector<memo::ChecklistItemInput>{})};
}

}  // namespace quillet::json
