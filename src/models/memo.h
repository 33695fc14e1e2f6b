#pragma once

// Memos: the records the memo commands answer with (`Memo`, `MemoBlock`, `ChecklistItem`),
// the body a save sends (`BlockInput`, `ChecklistItemInput`), the change notice, and the
// statements that read and write the three memo tables. The statements take a connection (or a
// transaction's connection) and run synchronously; the commands in commands/memo.cpp supply
// the pool, the update guard and the events.
//
// JSON keys are written in the records' field order (camelCase).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/connection.h"
#include "json/decode.h"
#include "runtime/result.h"

namespace quillet::memo {

inline constexpr const char* kMemoChanged = "memo:changed";

struct ChecklistItem {
  int64_t id = 0;
  int64_t block_id = 0;
  std::string text;
  bool checked = false;
  int64_t position = 0;
};

struct MemoBlock {
  int64_t id = 0;
  std::string memo_id;
  std::string type;
  std::optional<std::string> content;
  int64_t position = 0;
  std::vector<ChecklistItem> items;
};

struct Memo {
  std::string id;
  std::string title;
  bool pinned = false;
  std::string created_at;
  std::string updated_at;
  std::vector<MemoBlock> blocks;
};

enum class MemoChangeKind { kUpserted, kDeleted };

struct ChecklistItemInput {
  std::string text;
  bool checked = false;
  int64_t position = 0;

  static json::Decoded<ChecklistItemInput> decode(json::RecordReader& reader);
};

// Decoded by the `json::Decode<BlockInput>` specialisation below: "content" may be null or
// absent, "items" may be absent (but not null); the array form has 3 or 4 elements.
struct BlockInput {
  std::string type;
  std::optional<std::string> content;
  int64_t position = 0;
  std::vector<ChecklistItemInput> items;
};

json::OrderedJson to_json(const ChecklistItem& item);
json::OrderedJson to_json(const MemoBlock& block);
json::OrderedJson to_json(const Memo& memo);
json::OrderedJson to_json(const std::vector<Memo>& memos);
// The same values for a command answer, the texts moved out of the records.
json::OrderedJson to_answer(Memo&& memo);
// The list's JSON text written straight from the records: the bytes `to_json(memos)` dumps to,
// at a fraction of the cost of building that value first.
std::string to_text(const std::vector<Memo>& memos);
// {"id", "kind"}: the payload of "memo:changed".
json::OrderedJson change_notice(std::string_view id, MemoChangeKind kind);

// "memo not found: " followed by the id.
std::string memo_not_found(std::string_view id);
// The failure of a read or write whose memo is not stored: memo_not_found, with kNotFound as its
// code (negative, apart from the database's own codes), which a command answers as the
// rejection coded kNotFoundCode.
inline constexpr int kNotFound = -2001;
inline constexpr const char* kNotFoundCode = "memo-not-found";
Error not_found(std::string_view id);

// Reads and writes. Errors are the database layer's texts, or not_found. Outside a
// transaction, each read runs on one snapshot of its own (a read transaction), so a save
// committed meanwhile is seen whole or not at all.
[[nodiscard]] Result<Memo> load_memo(db::Connection& connection, std::string_view id);
[[nodiscard]] Result<std::vector<MemoBlock>> load_memo_blocks(db::Connection& connection,
                                                              std::string_view memo_id);
[[nodiscard]] Result<std::vector<Memo>> list_memos(db::Connection& connection);

// Inside a transaction: the header row and its first, empty text block.
[[nodiscard]] Result<> insert_new_memo(db::Connection& connection, std::string_view id,
                                       std::string_view title);
// Inside a transaction: items, blocks, then the header. Answers the header rows removed (0 or 1).
[[nodiscard]] Result<int64_t> delete_memo_rows(db::Connection& connection, std::string_view id);
// One statement: title, pinned, updated_at. Answers the rows changed.
[[nodiscard]] Result<int64_t> update_memo_meta(db::Connection& connection, std::string_view id,
                                               std::string_view title, bool pinned);
// Inside a transaction: replaces the whole body (not_found before anything is deleted)
// and moves updated_at.
[[nodiscard]] Result<> replace_memo_body(db::Connection& connection, std::string_view id,
                                         const std::vector<BlockInput>& blocks);

}  // namespace quillet::memo

namespace quillet::json {

template <>
struct Decode<memo::BlockInput> {
  static Decoded<memo::BlockInput> from(const Json& value);
};

}  // namespace quillet::json
