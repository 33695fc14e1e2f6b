#include "commands/timer.h"

#include "commands/pooled.h"
#include "timer/due_timers.h"
#include "timer/now.h"
#include "timer/timer_rules.h"
#include "timer/timer_runtime.h"
#include "timer/timer_store.h"
#include "timer/timer_view.h"
#include "update_guard/update_guard.h"

namespace quillet::commands {
namespace {

using timer::TimerDefinition;
using timer::TimerRun;

// The shared checks of create and update, in this order: id, duration, name.
Result<TimerDefinition> validate_definition(const std::string& id, int64_t duration,
                                            const std::string& name) {
  TRY(timer::validate_timer_id(id));
  TRY(timer::validate_duration_seconds(duration));
  auto trimmed = TRY(timer::validate_timer_name(name));
  return TimerDefinition{id, std::move(trimmed), duration};
}

struct DefinitionArgs {
  std::string id;
  std::string name;
  int64_t duration_seconds = 0;
};

std::expected<DefinitionArgs, std::string> definition_args(const Call& call) {
  const auto args = call.args();
  auto id = args.get<std::string>("id");
  if (!id) return std::unexpected(id.error());
  auto name = args.get<std::string>("name");
  if (!name) return std::unexpected(name.error());
  auto duration = args.get<int64_t>("durationSeconds");
  if (!duration) return std::unexpected(duration.error());
  return DefinitionArgs{std::move(*id), std::move(*name), *duration};
}

AnswerJson ready_view(const TimerDefinition& definition) {
  return timer::to_json(timer::build_timer_view(definition, std::nullopt));
}

enum class RunChange { kStart, kPause, kResume };

Result<TimerRun> change_run(timer::TimerRuntime& runtime, RunChange change,
                            const TimerDefinition& definition, int64_t now) {
  switch (change) {
    case RunChange::kStart:
      return timer::start_timer_run(runtime, definition.id, definition.duration_seconds, now);
    case RunChange::kPause:
      return timer::pause_timer_run(runtime, definition.id, now);
    case RunChange::kResume:
      return timer::resume_timer_run(runtime, definition.id, now);
  }
  return fail("unknown run change");
}

const char* change_kind(RunChange change) {
  switch (change) {
    case RunChange::kStart:
      return "started";
    case RunChange::kPause:
      return "paused";
    case RunChange::kResume:
      return "resumed";
  }
  return "";
}

// start, pause and resume: guard, pool, clock, id, definition, transition, notice, view.
rt::Task<Answer> run_command(Call call, RunChange change) {
  auto id = call.args().get<std::string>("id");
  if (!id) co_return reject(id.error());
  auto share = co_await update_guard::guard_database_write(*call.app);
  if (!share) co_return reject(share.error());
  auto pool = call.require<db::DbPool>("pool");
  if (!pool) co_return reject(pool.error());
  auto runtime = call.require<timer::TimerRuntime>("runtime");
  if (!runtime) co_return reject(runtime.error());
  const auto now = timer::now_epoch_ms(*call.app);
  if (!now) co_return reject(now.error());
  if (auto valid = timer::validate_timer_id(*id); !valid) co_return reject(valid.error());

  auto definition = co_await on_connection(**pool, timer::load_timer, *id);
  if (!definition) co_return reject(definition.error());

  auto run = change_run(**runtime, change, *definition, *now);
  if (!run) co_return reject(run.error());
  timer::emit_timer_changed(*call.app, *id, change_kind(change));
  co_return timer::to_json(timer::build_timer_view(*definition, *run));
}

}  // namespace

rt::Task<Answer> create_timer(Call call) {
  auto args = definition_args(call);
  if (!args) co_return reject(args.error());
  auto share = co_await update_guard::guard_database_write(*call.app);
  if (!share) co_return reject(share.error());
  auto definition = validate_definition(args->id, args->duration_seconds, args->name);
  if (!definition) co_return reject(definition.error());
  auto pool = call.require<db::DbPool>("pool");
  if (!pool) co_return reject(pool.error());

  // An existing id violates the primary key: creating never replaces a timer.
  auto inserted = co_await on_connection(**pool, timer::insert_timer, *definition);
  if (!inserted) co_return reject(inserted.error());

  timer::emit_timer_changed(*call.app, definition->id, "created");
  co_return ready_view(*definition);
}

rt::Task<Answer> update_timer(Call call) {
  auto args = definition_args(call);
  if (!args) co_return reject(args.error());
  auto share = co_await update_guard::guard_database_write(*call.app);
  if (!share) co_return reject(share.error());
  auto definition = validate_definition(args->id, args->duration_seconds, args->name);
  if (!definition) co_return reject(definition.error());
  auto pool = call.require<db::DbPool>("pool");
  if (!pool) co_return reject(pool.error());
  auto runtime = call.require<timer::TimerRuntime>("runtime");
  if (!runtime) co_return reject(runtime.error());

  auto run = timer::read_timer_run(**runtime, definition->id);
  if (!run) co_return reject(run.error());
  if (*run) co_return reject("timer " + definition->id + " is not ready");

  auto updated = co_await on_connection(**pool, timer::update_timer_row, *definition);
  if (!updated) co_return reject(updated.error());
  if (!*updated) co_return reject("timer not found: " + definition->id);

  timer::emit_timer_changed(*call.app, definition->id, "updated");
  // The answer describes the run as it is now: a start that slipped in between the run check and
  // the UPDATE shows, instead of a "ready" view that is no longer true.
  auto after = timer::read_timer_run(**runtime, definition->id);
  co_return timer::to_json(timer::build_timer_view(*definition, after ? *after : std::nullopt));
}

rt::Task<Answer> delete_timer(Call call) {
  auto id = call.args().get<std::string>("id");
  if (!id) co_return reject(id.error());
  auto share = co_await update_guard::guard_database_write(*call.app);
  if (!share) co_return reject(share.error());
  if (auto valid = timer::validate_timer_id(*id); !valid) co_return reject(valid.error());
  auto pool = call.require<db::DbPool>("pool");
  if (!pool) co_return reject(pool.error());
  auto runtime = call.require<timer::TimerRuntime>("runtime");
  if (!runtime) co_return reject(runtime.error());

  auto deleted = co_await on_connection(**pool, timer::delete_timer_row, *id);
  if (!deleted) co_return reject(deleted.error());
  if (!*deleted) co_return reject("timer not found: " + *id);

  auto removed = timer::remove_timer_run(**runtime, *id);
  // The row is gone for good: the windows hear of it even when the run could not be dropped.
  timer::emit_timer_changed(*call.app, *id, "deleted");
  if (!removed) co_return reject(removed.error());
  co_return Json(nullptr);
}

rt::Task<Answer> get_timer(Call call) {
  auto id = call.args().get<std::string>("id");
  if (!id) co_return reject(id.error());
  if (auto valid = timer::validate_timer_id(*id); !valid) co_return reject(valid.error());
  auto pool = call.require<db::DbPool>("pool");
  if (!pool) co_return reject(pool.error());
  auto runtime = call.require<timer::TimerRuntime>("runtime");
  if (!runtime) co_return reject(runtime.error());

  auto definition = co_await on_connection(**pool, timer::find_timer, *id);
  if (!definition) co_return reject(definition.error());
  if (!*definition) co_return Json(nullptr);

  auto run = timer::read_timer_run(**runtime, *id);
  if (!run) co_return reject(run.error());
  co_return timer::to_json(timer::build_timer_view(**definition, *run));
}

rt::Task<Answer> list_timers(Call call) {
  auto pool = call.require<db::DbPool>("pool");
  if (!pool) co_return reject(pool.error());
  auto runtime = call.require<timer::TimerRuntime>("runtime");
  if (!runtime) co_return reject(runtime.error());

  auto definitions = co_await on_connection(**pool, timer::list_timer_definitions);
  if (!definitions) co_return reject(definitions.error());

  auto views = timer::build_timer_views(**runtime, *definitions);
  if (!views) co_return reject(views.error());
  AnswerJson out = AnswerJson::array();
  out.get_ref<AnswerJson::array_t&>().reserve(views->size());
  for (const auto& view : *views) out.push_back(timer::to_json(view));
  co_return out;
}

rt::Task<Answer> start_timer(Call call) {
  co_return co_await run_command(std::move(call), RunChange::kStart);
}
rt::Task<Answer> pause_timer(Call call) {
  co_return co_await run_command(std::move(call), RunChange::kPause);
}
rt::Task<Answer> resume_timer(Call call) {
  co_return co_await run_command(std::move(call), RunChange::kResume);
}

rt::Task<Answer> reset_timer(Call call) {
  auto id = call.args().get<std::string>("id");
  if (!id) co_return reject(id.error());
  auto share = co_await update_guard::guard_database_write(*call.app);
  if (!share) co_return reject(share.error());
  auto pool = call.require<db::DbPool>("pool");
  if (!pool) co_return reject(pool.error());
  auto runtime = call.require<timer::TimerRuntime>("runtime");
  if (!runtime) co_return reject(runtime.error());
  if (auto valid = timer::validate_timer_id(*id); !valid) co_return reject(valid.error());

  auto definition = co_await on_connection(**pool, timer::load_timer, *id);
  if (!definition) co_return reject(definition.error());

  auto removed = timer::remove_timer_run(**runtime, *id);
  if (!removed) co_return reject(removed.error());
  if (*removed) timer::emit_timer_changed(*call.app, *id, "reset");
  co_return ready_view(*definition);
}

}  // namespace quillet::commands
