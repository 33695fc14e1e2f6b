#pragma once

// What the database-backed command bodies share: a body run on a pooled connection.

#include <expected>
#include <string>
#include <type_traits>
#include <utility>

#include "commands/co_try.h"
#include "db/pool.h"
#include "runtime/result.h"
#include "runtime/task.h"

namespace quillet::commands {

// Runs `body(connection, args...)` on a connection from the pool and gives the connection back
// before answering; when no connection can be had, answers `on_pool_failure(error)`. Pass named
// values (`*id`, a local): g++ 12 frees a class-type prvalue argument of a co_awaited call while
// the task still uses it.
template <class OnPoolFailure, class Body, class... Args>
rt::Task<std::invoke_result_t<Body, db::Connection&, Args&&...>> on_connection_or(
    db::DbPool& pool, OnPoolFailure on_pool_failure, Body body, Args... args) {
  auto connection = co_await pool.acquire();
  if (!connection) co_return std::unexpected(on_pool_failure(connection.error()));
  auto result = body(**connection, std::move(args)...);
  connection->release();
  co_return result;
}

// The same for bodies whose error is the pool's own `Error`.
template <class Body, class... Args>
auto on_connection(db::DbPool& pool, Body body, Args... args) {
  return on_connection_or(
      pool, [](const Error& error) { return error; }, std::move(body), std::move(args)...);
}

}  // namespace quillet::commands
