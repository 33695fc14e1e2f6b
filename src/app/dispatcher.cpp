/*
 * Matches a call's name against a table of rows, moves the call and its reply out of the
 * invocation, and answers either on the spot or from a coroutine spawned on the app's runtime. On
 * both routes an exception from the handler becomes rejection text that names the command, so the
 * page gets an answer instead of the exception travelling on. The row's `answered` value picks the
 * route, and only the handler field of that route is read.
 */
#include "app/dispatcher.h"

#include <exception>

#include "commands/app_exit.h"
#include "commands/app_locale.h"
#include "commands/autostart.h"
#include "commands/calendar.h"
#include "commands/companion.h"
#include "commands/focus.h"
#include "commands/game_mode.h"
#include "commands/memo.h"
#include "commands/timer.h"
#include "commands/update_preparation.h"
#include "commands/updater.h"
#include "commands/usage.h"
#include "commands/window.h"
#include "commands/window_chrome.h"
#include "commands/window_pin.h"
#include "runtime/runtime.h"

namespace quillet::app {
namespace {

std::string describe_exception(std::exception_ptr error) { return rt::Runtime::describe(error); }

// Serves both routes when a row's handler is null; it is an ordinary rejection value, so no
// exception is involved.
commands::Answer not_available(const commands::Call& call) {
  return std::unexpected("command `" + call.name + "` is not available");
}

// Takes its arguments by value because the coroutine may still run after `handle_invoke` has
// returned: its frame must own the call and the reply. References to the caller's locals would
// dangle at the first suspension.
rt::Task<void> run_async(commands::AsyncHandler handler, commands::Call call, shell::Reply reply) {
  commands::Answer answer;
  try {
    // `call` is not moved into the handler, since the catch block still needs its name.
    answer = co_await handler(call);
  } catch (...) {
    answer = std::unexpected("command `" + call.name +
                             "` failed: " + describe_exception(std::current_exception()));
  }
  // Stands outside the try block, so a throw from the reply itself is not turned into a second
  // answer.
  reply(std::move(answer));
}

}  // namespace

bool handle_invoke(Invocation& invocation, std::span<const CommandSpec> table) {
  const CommandSpec* spec = nullptr;
  // Rows are taken by reference so that `spec` points into the table and not at a loop copy. The
  // first match wins, so a repeated name would never reach its later row.
  for (const auto& row : table) {
    if (row.name == invocation.call.name) {
      spec = &row;
      break;
    }
  }
  // Nothing may be moved out of `invocation` above this return: on false the caller still needs
  // the call and its reply to reject it.
  if (spec == nullptr) return false;

  shell::Reply reply(std::move(invocation.reply));
  commands::Call call = std::move(invocation.call);

  // A sync handler runs to its end before this function returns, so a slow one holds up the
  // calling thread.
  if (spec->answered == Answered::kSync) {
    commands::Answer answer;
    try {
      answer = spec->sync ? spec->sync(call) : not_available(call);
    } catch (...) {
      answer = std::unexpected("command `" + call.name +
                               "` failed: " + describe_exception(std::current_exception()));
    }
    reply(std::move(answer));
    return true;
  }

  // Checked before spawning, so `run_async` can call its handler without a null test.
  if (spec->async == nullptr) {
    reply(not_available(call));
    return true;
  }
  // Fetched through `call.app` before the next statement moves `call` into the task.
  auto& runtime = call.app->runtime();
  // The handler pointer is copied into the task, which therefore does not depend on the table that
  // was passed in. True below means the call was taken over, not that it succeeded: for
  // "get_timer" it is returned while the answer may still be pending.
  runtime.spawn(run_async(spec->async, std::move(call), std::move(reply)));
  return true;
}

namespace {

using enum Answered;

// Each group keeps its rows together.
constexpr CommandSpec kCommands[] = {
    // Application shell
    {"set_app_locale", kSync, commands::set_app_locale},
    {"get_autostart_enabled", kAsync, nullptr, commands::get_autostart_enabled},
    {"set_autostart_enabled", kAsync, nullptr, commands::set_autostart_enabled},
    {"get_focused_app_window_label", kAsync, nullptr, commands::get_focused_app_window_label},
    {"request_app_exit", kSync, commands::request_app_exit},

    // Companion: activity and window commands
    {"get_activity_snapshot", kSync, commands::get_activity_snapshot},
    {"set_activity_consent", kSync, commands::set_activity_consent},
    {"hide_companion", kSync, commands::hide_companion},
    {"reveal_companion_panel", kAsync, nullptr, commands::reveal_companion_panel},
    {"start_companion_drag", kAsync, nullptr, commands::start_companion_drag},

    // Window pin and caption theme
    {"get_window_pin", kAsync, nullptr, commands::get_window_pin},
    {"configure_window_pin", kAsync, nullptr, commands::configure_window_pin},
    {"apply_window_chrome_theme", kAsync, nullptr, commands::apply_window_chrome_theme},

    // Game mode
    {"get_game_mode", kSync, commands::get_game_mode},
    {"set_game_mode", kAsync, nullptr, commands::set_game_mode},
    {"add_game_mode_game", kAsync, nullptr, commands::add_game_mode_game},
    {"remove_game_mode_game", kAsync, nullptr, commands::remove_game_mode_game},

    // Timers
    {"create_timer", kAsync, nullptr, commands::create_timer},
    {"get_timer", kAsync, nullptr, commands::get_timer},
    {"list_timers", kAsync, nullptr, commands::list_timers},
    {"update_timer", kAsync, nullptr, commands::update_timer},
    {"delete_timer", kAsync, nullptr, commands::delete_timer},
    {"start_timer", kAsync, nullptr, commands::start_timer},
    {"pause_timer", kAsync, nullptr, commands::pause_timer},
    {"resume_timer", kAsync, nullptr, commands::resume_timer},
    {"reset_timer", kAsync, nullptr, commands::reset_timer},

    // Focus
    {"start_focus", kAsync, nullptr, commands::start_focus},
    {"pause_focus", kAsync, nullptr, commands::pause_focus},
    {"resume_focus", kAsync, nullptr, commands::resume_focus},
    {"cancel_focus", kAsync, nullptr, commands::cancel_focus},
    {"get_focus_state", kAsync, nullptr, commands::get_focus_state},
    {"get_focus_today_summary", kAsync, nullptr, commands::get_focus_today_summary},
    {"clear_completed_focus", kAsync, nullptr, commands::clear_completed_focus},
    {"continue_focus_goal", kAsync, nullptr, commands::continue_focus_goal},
    {"finish_focus_goal", kAsync, nullptr, commands::finish_focus_goal},

    // Memos
    {"create_memo", kAsync, nullptr, commands::create_memo},
    {"get_memo", kAsync, nullptr, commands::get_memo},
    {"list_memos", kAsync, nullptr, commands::list_memos},
    {"update_memo_meta", kAsync, nullptr, commands::update_memo_meta},
    {"save_memo_content", kAsync, nullptr, commands::save_memo_content},
    {"delete_memo", kAsync, nullptr, commands::delete_memo},

    // Calendars
    {"list_calendars", kAsync, nullptr, commands::list_calendars},
    {"save_calendar", kAsync, nullptr, commands::save_calendar},
    {"query_calendar", kAsync, nullptr, commands::query_calendar},
    {"get_calendar_event", kAsync, nullptr, commands::get_calendar_event},
    {"save_calendar_event", kAsync, nullptr, commands::save_calendar_event},
    {"delete_calendar_event", kAsync, nullptr, commands::delete_calendar_event},
    {"undo_calendar_delete", kAsync, nullptr, commands::undo_calendar_delete},

    // Updates
    {"get_update_state", kSync, commands::get_update_state},
    {"check_for_update", kAsync, nullptr, commands::check_for_update},
    {"download_update", kAsync, nullptr, commands::download_update},
    {"install_update", kAsync, nullptr, commands::install_update},
    {"get_update_preparation", kSync, commands::get_update_preparation},
    {"acknowledge_update_preparation", kSync, commands::acknowledge_update_preparation},

    // Usage analytics
    {"get_usage_analytics", kAsync, nullptr, commands::get_usage_analytics},
    {"set_usage_analytics", kAsync, nullptr, commands::set_usage_analytics},
};

// Adding or removing a row means changing this count too. A sync row gives its handler third; an
// async row gives nullptr third and its handler fourth.
static_assert(std::size(kCommands) == 56);

}  // namespace

// The rows have static storage, so this span and the pointers from `find_command` stay valid as
// long as the program runs.
std::span<const CommandSpec> command_table() { return kCommands; }

// Compares whole names: "get_timer" finds its row, while "Get_timer" or "get_time" gives null.
const CommandSpec* find_command(std::string_view name) {
  for (const auto& spec : kCommands) {
    if (spec.name == name) return &spec;
  }
  return nullptr;
}

}  // namespace quillet::app
