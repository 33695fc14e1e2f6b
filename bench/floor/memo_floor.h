#pragma once

// The memo list's floor (memo_floor.c): the list's statements and its reply envelope written by
// a plain C program.

#include <sqlite3.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// The whole reply text, {"ok":true,"value":[...]}, NUL-terminated (free() it), its length in
// `size`; NULL when a statement fails or memory runs out.
char* memo_floor_list(sqlite3* db, size_t* size);

#ifdef __cplusplus
}
#endif
