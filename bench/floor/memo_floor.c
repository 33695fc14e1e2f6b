// The memo list's floor: what a lean C program spends on the same answer. It runs the list's
// three statements (one per table, each in its table's own order, on one read snapshot) with
// plain sqlite3, pairs blocks with memos and items with list blocks as the program does (owners
// looked up by id, each owner's rows put in position order), and writes the same JSON text by
// hand.
// Not part of the product: memo_bench links it and times it beside the real command.

#include "memo_floor.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

// A growable byte buffer, used both for the arena of column texts and for the answer. All zeros is
// a valid empty buffer, size never exceeds capacity, and the bytes carry no terminator of their
// own.
typedef struct {
  char* data;
  size_t size;
  size_t capacity;
} Text;

// Makes room for `more` further bytes by doubling from 4096. With size 4000 and 5000 more, 9000
// are needed, so the capacity goes 4096, 8192, 16384. Returns 0 when memory runs out.
static int grow(Text* t, size_t more) {
  if (t->size + more <= t->capacity) return 1;
  size_t capacity = t->capacity ? t->capacity : 4096;
  while (capacity < t->size + more) capacity *= 2;
  // The result goes to a local first: when realloc fails, the old block is still held by t->data
  // and the caller can free it.
  char* data = realloc(t->data, capacity);
  if (!data) return 0;
  t->data = data;
  t->capacity = capacity;
  return 1;
}

static int put(Text* t, const char* bytes, size_t n) {
  if (!grow(t, n)) return 0;
  memcpy(t->data + t->size, bytes, n);
  t->size += n;
  return 1;
}

// sizeof counts the terminator, hence the minus one. It works for string literals only; a pointer
// would give the size of the pointer.
#define PUT_LITERAL(t, s) put((t), (s), sizeof(s) - 1)

// Fills the digits from the back of the buffer. For -42, '2' goes to index 23, '4' to 22 and '-'
// to 21, and the three bytes from 21 on are written.
static int put_int(Text* t, int64_t v) {
  char digits[24];
  int n = 0;
  // Negating as unsigned also works for the smallest int64_t, whose positive value does not fit
  // the signed type.
  uint64_t u = v < 0 ? (uint64_t)0 - (uint64_t)v : (uint64_t)v;
  // The body runs at least once, so zero is written as one digit.
  do {
    digits[sizeof digits - 1 - n++] = (char)('0' + u % 10);
    u /= 10;
  } while (u);
  if (v < 0) digits[sizeof digits - 1 - n++] = '-';
  return put(t, digits + sizeof digits - n, (size_t)n);
}

// Quotes a UTF-8 text: the two JSON specials and the control characters escaped, the rest as is.
static int put_string(Text* t, const unsigned char* s, size_t n) {
  static const char hex[] = "0123456789abcdef";
  // Covers the text and its two quotes, which lets the opening quote be stored directly. Escapes
  // take more, and put grows the buffer for them.
  if (!grow(t, n + 2)) return 0;
  t->data[t->size++] = '"';
  // Start of the stretch not yet copied. For a"b, the quote at index 1 flushes a, sets this to 2
  // and writes the escape; the copy after the loop then adds b.
  size_t run = 0;
  for (size_t i = 0; i < n; ++i) {
    const unsigned char c = s[i];
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    if (!put(t, (const char*)s + run, i - run)) return 0;
    run = i + 1;
    char esc[6] = {'\\', 0};
    size_t len = 2;
    switch (c) {
      case '"':
        esc[1] = '"';
        break;
      case '\\':
        esc[1] = '\\';
        break;
      case '\b':
        esc[1] = 'b';
        break;
      case '\f':
        esc[1] = 'f';
        break;
      case '\n':
        esc[1] = 'n';
        break;
      case '\r':
        esc[1] = 'r';
        break;
      case '\t':
        esc[1] = 't';
        break;
      default:
        esc[1] = 'u';
        esc[2] = '0';
        esc[3] = '0';
        esc[4] = hex[c >> 4];
        esc[5] = hex[c & 15];
        len = 6;
    }
    if (!put(t, esc, len)) return 0;
  }
  if (!put(t, (const char*)s + run, n - run)) return 0;
  return PUT_LITERAL(t, "\"");
}

// One text column of the current row, copied into the arena (NULL stays NULL).
typedef struct {
  // An offset and not a pointer, because the arena may move each time it grows.
  uint32_t at;
  int32_t size;  // -1 for NULL
} Slice;

// first_block and block_count mark this memo's range in Rows.block_order. They mean nothing until
// pair_rows has run.
typedef struct {
  Slice id, title, created_at, updated_at;
  int pinned;
  uint32_t first_block, block_count;
} MemoRow;

// first_item and item_count mark the block's range in Rows.item_order, in the same way.
typedef struct {
  int64_t id, position;
  Slice memo_id, type, content;
  int64_t owner;  // index of its memo, -1 for none
  uint32_t first_item, item_count;
} BlockRow;

typedef struct {
  int64_t id, block_id, position;
  Slice text;
  int checked;
} ItemRow;

// Holds all that was read, in the order it was read; pairing sorts indexes and leaves the rows in
// place. memo_floor_list zeroes it at the start and frees its arrays.
typedef struct {
  Text arena;
  MemoRow* memos;
  BlockRow* blocks;
  ItemRow* items;
  size_t memo_count, block_count, item_count;
  // Blocks grouped by memo and items by block, each group in position order: indexes into
  // `blocks` and `items`.
  uint32_t* block_order;
  uint32_t* item_order;
} Rows;

// Copies the text because SQLite's pointer lasts only until the statement moves on. Returns 0 only
// when the arena cannot grow; a NULL column is a success with size -1.
static int take(Rows* r, sqlite3_stmt* stmt, int column, Slice* out) {
  const unsigned char* text = sqlite3_column_text(stmt, column);
  if (!text) {
    out->at = 0;
    out->size = -1;
    return 1;
  }
  // Asked for after the text, since fetching the text may convert the value and the length must be
  // that of the converted form.
  const int n = sqlite3_column_bytes(stmt, column);
  out->at = (uint32_t)r->arena.size;
  out->size = n;
  return put(&r->arena, (const char*)text, (size_t)n);
}

// The pointer holds until the arena next grows. A NULL slice points at the arena's start, so check
// its size first.
static const unsigned char* at(const Rows* r, Slice s) {
  return (const unsigned char*)r->arena.data + s.at;
}

static int same(const Rows* r, Slice a, Slice b) {
  return a.size == b.size && memcmp(at(r, a), at(r, b), (size_t)a.size) == 0;
}

// Only blocks of these two types keep items; pair_rows drops the items of others.
static int is_list(const Rows* r, Slice type) {
  return (type.size == 6 && memcmp(at(r, type), "bullet", 6) == 0) ||
         (type.size == 9 && memcmp(at(r, type), "checklist", 9) == 0);
}

// Returns the array with room for one more element, or NULL when memory runs out. The old array is
// then still in Rows, to be freed there.
static void* grow_array(void* items, size_t count, size_t* capacity, size_t size) {
  if (count < *capacity) return items;
  *capacity = *capacity ? *capacity * 2 : 256;
  return realloc(items, *capacity * size);
}

static int read_rows(sqlite3* db, Rows* r) {
  // find_block's binary search relies on the blocks' ORDER BY id. The memos have no ORDER BY, so
  // the answer lists them in whatever order SQLite returns.
  static const char* const kSql[3] = {
      "SELECT id, title, pinned, created_at, updated_at FROM memos",
      "SELECT id, memo_id, type, content, position FROM memo_blocks ORDER BY id",
      "SELECT id, block_id, text, checked, position FROM checklist_items ORDER BY id",
  };
  size_t capacity[3] = {0, 0, 0};
  for (int q = 0; q < 3; ++q) {
    sqlite3_stmt* stmt = NULL;
    if (sqlite3_prepare_v2(db, kSql[q], -1, &stmt, NULL) != SQLITE_OK) return 0;
    int rc;
    int ok = 1;
    while (ok && (rc = sqlite3_step(stmt)) == SQLITE_ROW) {
      if (q == 0) {
        MemoRow* m = grow_array(r->memos, r->memo_count, &capacity[0], sizeof *m);
        if (!m) {
          ok = 0;
          break;
        }
        r->memos = m;
        m += r->memo_count++;
        ok = take(r, stmt, 0, &m->id) && take(r, stmt, 1, &m->title) &&
             take(r, stmt, 3, &m->created_at) && take(r, stmt, 4, &m->updated_at);
        m->pinned = sqlite3_column_int64(stmt, 2) != 0;
        // realloc does not clear new memory, and pair_rows counts up from these values.
        m->first_block = m->block_count = 0;
      } else if (q == 1) {
        BlockRow* b = grow_array(r->blocks, r->block_count, &capacity[1], sizeof *b);
        if (!b) {
          ok = 0;
          break;
        }
        r->blocks = b;
        b += r->block_count++;
        b->id = sqlite3_column_int64(stmt, 0);
        ok = take(r, stmt, 1, &b->memo_id) && take(r, stmt, 2, &b->type) &&
             take(r, stmt, 3, &b->content);
        b->position = sqlite3_column_int64(stmt, 4);
        b->first_item = b->item_count = 0;
      } else {
        ItemRow* i = grow_array(r->items, r->item_count, &capacity[2], sizeof *i);
        if (!i) {
          ok = 0;
          break;
        }
        r->items = i;
        i += r->item_count++;
        i->id = sqlite3_column_int64(stmt, 0);
        i->block_id = sqlite3_column_int64(stmt, 1);
        ok = take(r, stmt, 2, &i->text);
        i->checked = sqlite3_column_int64(stmt, 3) != 0;
        i->position = sqlite3_column_int64(stmt, 4);
      }
    }
    // Reached after a failed row too, so the statement is released on every path.
    sqlite3_finalize(stmt);
    // Any end other than SQLITE_DONE means the rows are incomplete, and the whole read fails.
    if (!ok || rc != SQLITE_DONE) return 0;
  }
  return 1;
}

// Mixes in one byte at a time, with the product wrapping at 64 bits. It only picks the starting
// slot; find_memo compares the ids themselves.
static uint64_t hash_slice(const Rows* r, Slice s) {
  uint64_t h = 1469598103934665603u;
  const unsigned char* p = at(r, s);
  for (int32_t i = 0; i < s.size; ++i) h = (h ^ p[i]) * 1099511628211u;
  return h;
}

// Memo ids to memo indexes, open addressing; slots hold index + 1 (0 is empty).
typedef struct {
  // The number of slots is a power of two and mask is one less, so `& mask` wraps a probe back to
  // the start.
  uint32_t* slots;
  size_t mask;
} MemoIndex;

static int index_memos(const Rows* r, MemoIndex* index) {
  // At least twice as many slots as memos, so empty ones remain and each probe comes to an end.
  // Ten memos need 20, which gives 32 slots.
  size_t size = 16;
  while (size < r->memo_count * 2) size *= 2;
  index->slots = calloc(size, sizeof *index->slots);
  index->mask = size - 1;
  if (!index->slots) return 0;
  for (size_t m = 0; m < r->memo_count; ++m) {
    size_t slot = hash_slice(r, r->memos[m].id) & index->mask;
    while (index->slots[slot]) slot = (slot + 1) & index->mask;
    index->slots[slot] = (uint32_t)m + 1;
  }
  return 1;
}

static int64_t find_memo(const Rows* r, const MemoIndex* index, Slice id) {
  // A block whose memo id is NULL belongs to no memo.
  if (id.size < 0) return -1;
  size_t slot = hash_slice(r, id) & index->mask;
  // Steps past ids that landed on the same slots; an empty slot proves the id is absent.
  for (; index->slots[slot]; slot = (slot + 1) & index->mask) {
    const uint32_t m = index->slots[slot] - 1;
    if (same(r, r->memos[m].id, id)) return m;
  }
  return -1;
}

// Blocks come in id order: a block's index, or -1.
static int64_t find_block(const Rows* r, int64_t id) {
  // Finds the first block whose id is not below the wanted one. With ids 2, 5 and 9, looking for 6
  // ends at index 2, where 9 differs, so the result is -1.
  size_t lo = 0, hi = r->block_count;
  while (lo < hi) {
    const size_t mid = lo + (hi - lo) / 2;
    if (r->blocks[mid].id < id)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo < r->block_count && r->blocks[lo].id == id ? (int64_t)lo : -1;
}

// Insertion sort of one group by (position, id): groups are short and mostly in order already.
static void order_blocks(const Rows* r, uint32_t* group, uint32_t n) {
  // Groups of none or one skip the loop, and a group already in order costs one comparison per
  // element. Only the indexes move, and equal positions fall back to the id.
  for (uint32_t i = 1; i < n; ++i) {
    const uint32_t v = group[i];
    const BlockRow* b = &r->blocks[v];
    uint32_t j = i;
    for (; j > 0; --j) {
      const BlockRow* a = &r->blocks[group[j - 1]];
      if (a->position < b->position || (a->position == b->position && a->id < b->id)) break;
      group[j] = group[j - 1];
    }
    group[j] = v;
  }
}

static void order_items(const Rows* r, uint32_t* group, uint32_t n) {
  for (uint32_t i = 1; i < n; ++i) {
    const uint32_t v = group[i];
    const ItemRow* b = &r->items[v];
    uint32_t j = i;
    for (; j > 0; --j) {
      const ItemRow* a = &r->items[group[j - 1]];
      if (a->position < b->position || (a->position == b->position && a->id < b->id)) break;
      group[j] = group[j - 1];
    }
    group[j] = v;
  }
}

// Groups rows by counting: count per owner, turn the counts into start offsets, then put each
// index in its owner's range. On failure the order arrays already allocated stay in Rows for the
// caller to free.
static int pair_rows(Rows* r) {
  MemoIndex index;
  if (!index_memos(r, &index)) return 0;
  // Asks for at least one element, because malloc(0) may return NULL and would look like a lack of
  // memory.
  r->block_order = malloc((r->block_count ? r->block_count : 1) * sizeof *r->block_order);
  r->item_order = malloc((r->item_count ? r->item_count : 1) * sizeof *r->item_order);
  int64_t* item_block = malloc((r->item_count ? r->item_count : 1) * sizeof *item_block);
  if (!r->block_order || !r->item_order || !item_block) {
    free(index.slots);
    free(item_block);
    return 0;
  }
  // Each block's memo (looked up when it changes from the block before), counted per memo.
  int64_t owner = -1;
  for (size_t b = 0; b < r->block_count; ++b) {
    BlockRow* block = &r->blocks[b];
    if (owner < 0 || !same(r, r->memos[owner].id, block->memo_id))
      owner = find_memo(r, &index, block->memo_id);
    // Blocks without a memo keep -1 and are left out of block_order, and so out of the answer.
    block->owner = owner;
    if (owner >= 0) ++r->memos[owner].block_count;
  }
  free(index.slots);
  uint32_t start = 0;
  // Counts of 2, 0 and 3 give starts of 0, 2 and 2. Each count goes back to zero because the next
  // loop uses it as the fill position and so restores it.
  for (size_t m = 0; m < r->memo_count; ++m) {
    r->memos[m].first_block = start;
    start += r->memos[m].block_count;
    r->memos[m].block_count = 0;
  }
  for (size_t b = 0; b < r->block_count; ++b) {
    const int64_t m = r->blocks[b].owner;
    if (m >= 0) {
      MemoRow* memo = &r->memos[m];
      r->block_order[memo->first_block + memo->block_count++] = (uint32_t)b;
    }
  }
  // Each item's list block, the same way.
  int64_t block = -1;
  int64_t last_id = 0;
  for (size_t i = 0; i < r->item_count; ++i) {
    const int64_t id = r->items[i].block_id;
    if (block < 0 || id != last_id) {
      block = find_block(r, id);
      // An item is dropped when its block is missing, has no memo or is not a list.
      if (block >= 0 && (r->blocks[block].owner < 0 || !is_list(r, r->blocks[block].type)))
        block = -1;
      last_id = id;
    }
    // Kept for the filling pass, so the search is not done twice.
    item_block[i] = block;
    if (block >= 0) ++r->blocks[block].item_count;
  }
  start = 0;
  for (size_t b = 0; b < r->block_count; ++b) {
    r->blocks[b].first_item = start;
    start += r->blocks[b].item_count;
    r->blocks[b].item_count = 0;
  }
  for (size_t i = 0; i < r->item_count; ++i) {
    if (item_block[i] >= 0) {
      BlockRow* owner_block = &r->blocks[item_block[i]];
      r->item_order[owner_block->first_item + owner_block->item_count++] = (uint32_t)i;
    }
  }
  free(item_block);
  // Sorting comes last, once the ranges are filled and their counts are whole again.
  for (size_t m = 0; m < r->memo_count; ++m)
    order_blocks(r, r->block_order + r->memos[m].first_block, r->memos[m].block_count);
  for (size_t b = 0; b < r->block_count; ++b)
    order_items(r, r->item_order + r->blocks[b].first_item, r->blocks[b].item_count);
  return 1;
}

// Keeps NULL apart from empty text: the first is written as null, the second as a pair of quotes.
static int put_slice(Text* t, const Rows* r, Slice s) {
  if (s.size < 0) return PUT_LITERAL(t, "null");
  return put_string(t, at(r, s), (size_t)s.size);
}

static int write_answer(const Rows* r, Text* t) {
  // Each write is joined to ok, so the first one that runs out of memory stops the loops and the
  // function returns 0.
  int ok = PUT_LITERAL(t, "{\"ok\":true,\"value\":[");
  for (size_t m = 0; ok && m < r->memo_count; ++m) {
    const MemoRow* memo = &r->memos[m];
    ok =
        (m == 0 || PUT_LITERAL(t, ",")) && PUT_LITERAL(t, "{\"id\":") &&
        put_slice(t, r, memo->id) && PUT_LITERAL(t, ",\"title\":") &&
        put_slice(t, r, memo->title) &&
        (memo->pinned ? PUT_LITERAL(t, ",\"pinned\":true") : PUT_LITERAL(t, ",\"pinned\":false")) &&
        PUT_LITERAL(t, ",\"createdAt\":") && put_slice(t, r, memo->created_at) &&
        PUT_LITERAL(t, ",\"updatedAt\":") && put_slice(t, r, memo->updated_at) &&
        PUT_LITERAL(t, ",\"blocks\":[");
    for (uint32_t b = 0; ok && b < memo->block_count; ++b) {
      const BlockRow* block = &r->blocks[r->block_order[memo->first_block + b]];
      ok = (b == 0 || PUT_LITERAL(t, ",")) && PUT_LITERAL(t, "{\"id\":") && put_int(t, block->id) &&
           PUT_LITERAL(t, ",\"memoId\":") && put_slice(t, r, block->memo_id) &&
           PUT_LITERAL(t, ",\"type\":") && put_slice(t, r, block->type) &&
           PUT_LITERAL(t, ",\"content\":") && put_slice(t, r, block->content) &&
           PUT_LITERAL(t, ",\"position\":") && put_int(t, block->position) &&
           PUT_LITERAL(t, ",\"items\":[");
      // Blocks that are not lists have a count of zero here and get an empty items array.
      for (uint32_t i = 0; ok && i < block->item_count; ++i) {
        const ItemRow* item = &r->items[r->item_order[block->first_item + i]];
        ok = (i == 0 || PUT_LITERAL(t, ",")) && PUT_LITERAL(t, "{\"id\":") &&
             put_int(t, item->id) && PUT_LITERAL(t, ",\"blockId\":") &&
             put_int(t, item->block_id) && PUT_LITERAL(t, ",\"text\":") &&
             put_slice(t, r, item->text) &&
             (item->checked ? PUT_LITERAL(t, ",\"checked\":true")
                            : PUT_LITERAL(t, ",\"checked\":false")) &&
             PUT_LITERAL(t, ",\"position\":") && put_int(t, item->position) && PUT_LITERAL(t, "}");
      }
      ok = ok && PUT_LITERAL(t, "]}");
    }
    ok = ok && PUT_LITERAL(t, "]}");
  }
  return ok && PUT_LITERAL(t, "]}");
}

// Returns the JSON text with a terminating zero, allocated with malloc and owned by the caller.
// *size leaves the terminator out. On any failure the result is NULL and *size is not written.
char* memo_floor_list(sqlite3* db, size_t* size) {
  Rows rows;
  memset(&rows, 0, sizeof rows);
  Text answer = {NULL, 0, 0};
  // Without the transaction, a write between the statements could pair blocks with memos from
  // another state. BEGIN fails if the connection is already inside one.
  int ok = sqlite3_exec(db, "BEGIN", NULL, NULL, NULL) == SQLITE_OK;
  if (ok) {
    ok = read_rows(db, &rows);
    // The exec stands before `&& ok` so that it runs after a failed read too; otherwise the
    // transaction would stay open.
    ok = sqlite3_exec(db, ok ? "COMMIT" : "ROLLBACK", NULL, NULL, NULL) == SQLITE_OK && ok;
  }
  // Appends the one zero byte of the empty literal as the terminator.
  ok = ok && pair_rows(&rows) && write_answer(&rows, &answer) && put(&answer, "", 1);
  free(rows.arena.data);
  free(rows.memos);
  free(rows.blocks);
  free(rows.items);
  free(rows.block_order);
  free(rows.item_order);
  if (!ok) {
    free(answer.data);
    return NULL;
  }
  *size = answer.size - 1;
  return answer.data;
}
