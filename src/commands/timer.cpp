/*
 * Answers the timer commands by joining two sources: definitions, which are rows in the database,
 * and runs, which the shared TimerRuntime holds. A view is built from a definition and an optional
 * run, and a definition without a run gives the ready view. Writers read their arguments, obtain
 * write access, check the values, make the change and then send the notice, so a refused or failed
 * change is not announced. The two reads take the pool directly and need no write access. Start,
 * pause and resume share one body and differ only in the transition they ask for.
 */
#include "commands/timer.h"

#include "commands/access.h"
#include "commands/pooled.h"
#include "timer/due_timers.h"
#include "timer/now.h"
#include "timer/timer_rules.h"
#include "timer/timer_runtime.h"
#include "timer/timer_store.h"
#include "timer/timer_view.h"

namespace quillet::commands {
namespace {

using timer::TimerDefinition;
using timer::TimerRun;

// The shared checks of create and update, in this order: id, duration, name.
Result<TimerDefinition> validate_definition(const std::string& id, int64_t duration,
                                            const std::string& name) {
  // The first failing check decides the error. The definition carries the name as the name check
  // returned it, so that form is what gets stored and shown, not the raw argument.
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

// Reads only the types. A missing or mistyped argument ends the command before write access is
// requested, while bad values are found later by validate_definition.
std::expected<DefinitionArgs, std::string> definition_args(const Call& call) {
  const auto args = call.args();
  auto id = TRY(args.get<std::string>("id"));
  auto name = TRY(args.get<std::string>("name"));
  const auto duration = TRY(args.get<int64_t>("durationSeconds"));
  return DefinitionArgs{std::move(id), std::move(name), duration};
}

AnswerJson ready_view(const TimerDefinition& definition) {
  return timer::to_json(timer::build_timer_view(definition, std::nullopt));
}

enum class RunChange { kStart, kPause, kResume };

// Only a start needs the duration from the definition; pause and resume pass just the id and the
// time. The failure after the switch covers a value outside the enum.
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
  const auto id = CO_TRY(call.args().get<std::string>("id"));
  auto granted = co_await write_access(call);
  const auto access = CO_TRY(granted);
  const auto runtime = CO_TRY(call.require<timer::TimerRuntime>("runtime"));
  // The clock is read before the row is loaded, so a wait for a connection does not move the
  // transition: with now at 1000 and a 200 ms wait, a start still counts from 1000.
  const auto now = CO_TRY(timer::now_epoch_ms(*call.app));
  CO_TRY(timer::validate_timer_id(id));

  auto loaded = co_await on_connection(*access.pool, timer::load_timer, id);
  // A failed load ends the command here, before the runtime is touched.
  const auto definition = CO_TRY(loaded);

  const auto run = CO_TRY(change_run(*runtime, change, definition, now));
  timer::emit_timer_changed(*call.app, id, change_kind(change));
  co_return timer::to_json(timer::build_timer_view(definition, run));
}

}  // namespace

rt::Task<Answer> create_timer(Call call) {
  const auto args = CO_TRY(definition_args(call));
  auto granted = co_await write_access(call);
  const auto access = CO_TRY(granted);
  const auto definition = CO_TRY(validate_definition(args.id, args.duration_seconds, args.name));

  // An existing id violates the primary key: creating never replaces a timer.
  auto inserted = co_await on_connection(*access.pool, timer::insert_timer, definition);
  CO_TRY(inserted);

  timer::emit_timer_changed(*call.app, definition.id, "created");
  co_return ready_view(definition);
}

rt::Task<Answer> update_timer(Call call) {
  const auto args = CO_TRY(definition_args(call));
  auto granted = co_await write_access(call);
  const auto access = CO_TRY(granted);
  const auto definition = CO_TRY(validate_definition(args.id, args.duration_seconds, args.name));
  const auto runtime = CO_TRY(call.require<timer::TimerRuntime>("runtime"));

  const auto run = CO_TRY(timer::read_timer_run(*runtime, definition.id));
  // Any run the runtime still holds blocks the edit, so the duration does not change under a run
  // seen here.
  if (run) co_return reject("timer " + definition.id + " is not ready");

  auto updated = co_await on_connection(*access.pool, timer::update_timer_row, definition);
  const bool found = CO_TRY(updated);
  if (!found) co_return reject("timer not found: " + definition.id);

  timer::emit_timer_changed(*call.app, definition.id, "updated");
  // The answer describes the run as it is now: a start that slipped in between the run check and
  // the UPDATE shows, instead of a "ready" view that is no longer true.
  auto after = timer::read_timer_run(*runtime, definition.id);
  // The row is already updated, so a failed second read falls back to the ready view instead of
  // reporting the whole command as failed.
  co_return timer::to_json(timer::build_timer_view(definition, after ? *after : std::nullopt));
}

rt::Task<Answer> delete_timer(Call call) {
  const auto id = CO_TRY(call.args().get<std::string>("id"));
  auto granted = co_await write_access(call);
  const auto access = CO_TRY(granted);
  CO_TRY(timer::validate_timer_id(id));
  const auto runtime = CO_TRY(call.require<timer::TimerRuntime>("runtime"));

  auto deleted = co_await on_connection(*access.pool, timer::delete_timer_row, id);
  const bool found = CO_TRY(deleted);
  // With no row to delete, the command stops before touching the runtime and sends no notice.
  if (!found) co_return reject("timer not found: " + id);

  auto removed = timer::remove_timer_run(*runtime, id);
  // The row is gone for good: the windows hear of it even when the run could not be dropped.
  timer::emit_timer_changed(*call.app, id, "deleted");
  // A failed removal is still reported to the caller, but only after the notice has gone out.
  CO_TRY(removed);
  co_return Json(nullptr);
}

rt::Task<Answer> get_timer(Call call) {
  const auto id = CO_TRY(call.args().get<std::string>("id"));
  CO_TRY(timer::validate_timer_id(id));
  const auto pool = CO_TRY(call.require<db::DbPool>("pool"));
  const auto runtime = CO_TRY(call.require<timer::TimerRuntime>("runtime"));

  auto found = co_await on_connection(*pool, timer::find_timer, id);
  const auto definition = CO_TRY(found);
  // An unknown id is answered with null rather than an error, so a caller can ask whether a timer
  // exists.
  if (!definition) co_return Json(nullptr);

  const auto run = CO_TRY(timer::read_timer_run(*runtime, id));
  co_return timer::to_json(timer::build_timer_view(*definition, run));
}

rt::Task<Answer> list_timers(Call call) {
  const auto pool = CO_TRY(call.require<db::DbPool>("pool"));
  const auto runtime = CO_TRY(call.require<timer::TimerRuntime>("runtime"));

  auto listed = co_await on_connection(*pool, timer::list_timer_definitions);
  const auto definitions = CO_TRY(listed);

  const auto views = CO_TRY(timer::build_timer_views(*runtime, definitions));
  // Starting from an array makes an empty list answer [] and not null. The JSON type has no
  // reserve of its own, so room is made in the array beneath it.
  AnswerJson out = AnswerJson::array();
  out.get_ref<AnswerJson::array_t&>().reserve(views.size());
  for (const auto& view : views) out.push_back(timer::to_json(view));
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
  const auto id = CO_TRY(call.args().get<std::string>("id"));
  auto granted = co_await write_access(call);
  const auto access = CO_TRY(granted);
  const auto runtime = CO_TRY(call.require<timer::TimerRuntime>("runtime"));
  CO_TRY(timer::validate_timer_id(id));

  auto loaded = co_await on_connection(*access.pool, timer::load_timer, id);
  // Loaded before the run is dropped: a failed load leaves the run alone, and the answer needs the
  // definition.
  const auto definition = CO_TRY(loaded);

  const bool had_run = CO_TRY(timer::remove_timer_run(*runtime, id));
  // Resetting a timer that has no run succeeds with the same ready view, but sends no notice
  // because nothing changed.
  if (had_run) timer::emit_timer_changed(*call.app, id, "reset");
  co_return ready_view(definition);
}

}  // namespace quillet::commands
