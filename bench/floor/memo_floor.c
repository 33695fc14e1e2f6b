// The memo list's floor: what a lean C program spends on the same answer. It runs the list's
// three statements (one per table, on one read snapshot) with plain sqlite3, pairs blocks with
// memos and items with list blocks as the program does, and writes the same JSON text by hand.
// Not part of the product: memo_bench links it and times it beside the real command.

#include "memo_floor.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

typedef struct {
  char* data;
  size_t size;
  size_t capacity;
} Text;

static int grow(Text* t, size_t more) {
  if (t->size + more <= t->capacity) return 1;
  size_t capacity = t->capacity ? t->capacity : 4096;
  while (capacity < t->size + more) capacity *= 2;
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

#define PUT_LITERAL(t, s) put((t), (s), sizeof(s) - 1)

static int put_int(Text* t, int64_t v) {
  char digits[24];
  int n = 0;
  uint64_t u = v < 0 ? (uint64_t)0 - (uint64_t)v : (uint64_t)v;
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
  if (!grow(t, n + 2)) return 0;
  t->data[t->size++] = '"';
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
  uint32_t at;
  int32_t size;  // -1 for NULL
} Slice;

typedef struct {
  Slice id, title, created_at, updated_at;
  int pinned;
  uint32_t first_block, block_count;
} MemoRow;

typedef struct {
  int64_t id, position;
  Slice memo_id, type, content;
  uint32_t first_item, item_count;
} BlockRow;

typedef struct {
  int64_t id, block_id, position;
  Slice text;
  int checked;
} ItemRow;

typedef struct {
  Text arena;
  MemoRow* memos;
  BlockRow* blocks;
  ItemRow* items;
  size_t memo_count, block_count, item_count;
} Rows;

static int take(Rows* r, sqlite3_stmt* stmt, int column, Slice* out) {
  const unsigned char* text = sqlite3_column_text(stmt, column);
  if (!text) {
    out->at = 0;
    out->size = -1;
    return 1;
  }
  const int n = sqlite3_column_bytes(stmt, column);
  out->at = (uint32_t)r->arena.size;
  out->size = n;
  return put(&r->arena, (const char*)text, (size_t)n);
}

static const unsigned char* at(const Rows* r, Slice s) {
  return (const unsigned char*)r->arena.data + s.at;
}

static int same(const Rows* r, Slice a, Slice b) {
  return a.size == b.size && memcmp(at(r, a), at(r, b), (size_t)a.size) == 0;
}

static int compare_slices(const Rows* r, Slice a, Slice b) {
  const size_t n = (size_t)(a.size < b.size ? a.size : b.size);
  const int c = memcmp(at(r, a), at(r, b), n);
  return c ? c : (a.size > b.size) - (a.size < b.size);
}

static int is_list(const Rows* r, Slice type) {
  return (type.size == 6 && memcmp(at(r, type), "bullet", 6) == 0) ||
         (type.size == 9 && memcmp(at(r, type), "checklist", 9) == 0);
}

static void* grow_array(void* items, size_t count, size_t* capacity, size_t size) {
  if (count < *capacity) return items;
  *capacity = *capacity ? *capacity * 2 : 256;
  return realloc(items, *capacity * size);
}

static int read_rows(sqlite3* db, Rows* r) {
  static const char* const kSql[3] = {
      "SELECT id, title, pinned, created_at, updated_at FROM memos",
      "SELECT id, memo_id, type, content, position FROM memo_blocks ORDER BY memo_id, position, "
      "id",
      "SELECT id, block_id, text, checked, position FROM checklist_items ORDER BY block_id, "
      "position, id",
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
    sqlite3_finalize(stmt);
    if (!ok || rc != SQLITE_DONE) return 0;
  }
  return 1;
}

// Blocks come sorted by memo id and items by block id: each memo's blocks and each block's items
// are one run, found by binary search.
static size_t first_block_of(const Rows* r, Slice memo_id) {
  size_t lo = 0, hi = r->block_count;
  while (lo < hi) {
    const size_t mid = lo + (hi - lo) / 2;
    if (compare_slices(r, r->blocks[mid].memo_id, memo_id) < 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

static size_t first_item_of(const Rows* r, int64_t block_id) {
  size_t lo = 0, hi = r->item_count;
  while (lo < hi) {
    const size_t mid = lo + (hi - lo) / 2;
    if (r->items[mid].block_id < block_id)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

static void pair_rows(Rows* r) {
  for (size_t m = 0; m < r->memo_count; ++m) {
    MemoRow* memo = &r->memos[m];
    size_t b = first_block_of(r, memo->id);
    memo->first_block = (uint32_t)b;
    for (; b < r->block_count && same(r, r->blocks[b].memo_id, memo->id); ++b) {
      BlockRow* block = &r->blocks[b];
      ++memo->block_count;
      if (!is_list(r, block->type)) continue;
      size_t i = first_item_of(r, block->id);
      block->first_item = (uint32_t)i;
      while (i < r->item_count && r->items[i].block_id == block->id) ++i, ++block->item_count;
    }
  }
}

static int put_slice(Text* t, const Rows* r, Slice s) {
  if (s.size < 0) return PUT_LITERAL(t, "null");
  return put_string(t, at(r, s), (size_t)s.size);
}

static int write_answer(const Rows* r, Text* t) {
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
      const BlockRow* block = &r->blocks[memo->first_block + b];
      ok = (b == 0 || PUT_LITERAL(t, ",")) && PUT_LITERAL(t, "{\"id\":") && put_int(t, block->id) &&
           PUT_LITERAL(t, ",\"memoId\":") && put_slice(t, r, block->memo_id) &&
           PUT_LITERAL(t, ",\"type\":") && put_slice(t, r, block->type) &&
           PUT_LITERAL(t, ",\"content\":") && put_slice(t, r, block->content) &&
           PUT_LITERAL(t, ",\"position\":") && put_int(t, block->position) &&
           PUT_LITERAL(t, ",\"items\":[");
      for (uint32_t i = 0; ok && i < block->item_count; ++i) {
        const ItemRow* item = &r->items[block->first_item + i];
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

char* memo_floor_list(sqlite3* db, size_t* size) {
  Rows rows;
  memset(&rows, 0, sizeof rows);
  Text answer = {NULL, 0, 0};
  int ok = sqlite3_exec(db, "BEGIN", NULL, NULL, NULL) == SQLITE_OK;
  if (ok) {
    ok = read_rows(db, &rows);
    ok = sqlite3_exec(db, ok ? "COMMIT" : "ROLLBACK", NULL, NULL, NULL) == SQLITE_OK && ok;
  }
  if (ok) {
    pair_rows(&rows);
    ok = write_answer(&rows, &answer) && put(&answer, "", 1);
  }
  free(rows.arena.data);
  free(rows.memos);
  free(rows.blocks);
  free(rows.items);
  if (!ok) {
    free(answer.data);
    return NULL;
  }
  *size = answer.size - 1;
  return answer.data;
}
