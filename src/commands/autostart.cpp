#include "commands/autostart.h"

#include "commands/co_try.h"
#include "desktop/autostart.h"
#include "runtime/runtime.h"

namespace quillet::commands {
namespace {

Answer to_answer(std::expected<bool, std::string> result) {
  if (!result) return std::unexpected(std::move(result).error());
  return Json(*result);
}

using Outcome = std::expected<bool, std::string>;

// The packaged task's calls wait for the system: they run on the blocking pool. The body is a
// named coroutine lambda whose captures co_spawn keeps alive (a temporary one, or a by-value
// callable parameter of a coroutine, is destroyed twice by g++ 12).
rt::Task<Outcome> on_blocking_pool(rt::Runtime& runtime, std::shared_ptr<app::Autostart> state,
                                   std::optional<bool> change) {
  auto body = [state, change]() -> rt::Task<Outcome> {
    if (change) co_return app::set_startup_task_enabled(*state->tasks, *change);
    co_return app::is_startup_task_enabled(*state->tasks);
  };
  co_return co_await asio::co_spawn(runtime.blocking_executor(), std::move(body),
                                    asio::use_awaitable);
}

}  // namespace

rt::Task<Answer> get_autostart_enabled(Call call) {
  const auto state = CO_TRY(call.require<app::Autostart>("Autostart"));
  if (state->packaged) {
    co_return to_answer(co_await on_blocking_pool(call.app->runtime(), state, std::nullopt));
  }
  co_return to_answer(app::is_login_start_enabled(*state->login));
}

rt::Task<Answer> set_autostart_enabled(Call call) {
  const bool on = CO_TRY(call.args().get<bool>("enabled"));
  const auto state = CO_TRY(call.require<app::Autostart>("Autostart"));
  if (state->packaged) {
    co_return to_answer(co_await on_blocking_pool(call.app->runtime(), state, on));
  }
  co_return to_answer(app::set_login_start_enabled(*state->login, on));
}

}  // namespace quillet::commands
