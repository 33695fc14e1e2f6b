#pragma once

// What the database-backed command bodies share: rejections from errors and texts, and a body
// run on a pooled connection.

#include <expected>
#include <string>
#include <type_traits>
#include <utility>

#include "db/pool.h"
#include "runtime/result.h"
#include "runtime/task.h"

namespace quillet::commands {

inline std::unexpected<std::string> reject(const Error& error) { return std::unexpected(error.message); }
inline std::unexpected<std::string> reject(std::string text) { return std::unexpected(std::move(text)); }

// Runs `body(connection, args...)` on a connection from the pool and gives the connection back
// before answering; when no connection can be had, answers the pool's error. The arguments are
// copied into the task, so they may be temporaries of the caller's expression.
template <class Body, class... Args>
rt::Task<std::invoke_result_t<Body, db::Connection&, Args&...>> on_connection(db::DbPool& pool, Body body,
                                                                              Args... args) {
  auto connection = co_await pool.acquire();
  if (!connection) co_return std::unexpected(connection.error());
  auto result = body(**connection, args...);
  connection->release();
  co_return result;
}

}  // namespace quillet::commands
