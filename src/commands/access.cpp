/*
 * Awaits the guard, then moves its share or refusal into `with_pool`, which settles both.
 */
#include "commands/access.h"

namespace quillet::commands {

rt::Task<Access> write_access(const Call& call) {
  auto share = co_await update_guard::guard_database_write(*call.app);
  co_return with_pool(call, std::move(share));
}

}  // namespace quillet::commands
