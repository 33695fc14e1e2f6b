#include "app/run.h"

#include <cstdio>

#include "app/command_table.h"
#include "runtime/diagnostics.h"
#include "runtime/runtime.h"
#include "shell/gtk/shell.h"

namespace quillet {

namespace {

// Answers each call from the command table: sync rows on the main thread, async rows as tasks.
void answer_from_table(commands::Call call, shell::Reply reply) {
  const app::CommandSpec* spec = app::find_command(call.name);
  if (spec == nullptr) {
    reply(std::unexpected("command not found: " + call.name));
    return;
  }
  if (spec->sync != nullptr) {
    reply(spec->sync(call));
    return;
  }
  if (spec->async != nullptr) {
    auto handler = spec->async;
    auto task = [](commands::AsyncHandler handler, commands::Call call,
                   shell::Reply reply) -> rt::Task<void> {
      reply(co_await handler(std::move(call)));
    };
    call.app->runtime().spawn(task(handler, std::move(call), std::move(reply)));
    return;
  }
  reply(std::unexpected("command `" + call.name + "` is not available yet"));
}

}  // namespace

int run() {
  auto manifest = shell::builtin_manifest();
  if (!manifest) {
    diagnostic("the application manifest is damaged: " + manifest.error().message);
    return 101;
  }
  auto shell = shell::gtk::Shell::create(std::move(*manifest), {});
  if (!shell) {
    std::fprintf(stderr, "Quillet cannot start: %s\n", shell.error().message.c_str());
    return 1;
  }
  if (*shell == nullptr) return 0;  // another copy runs and was told about this start
  (*shell)->set_invoke_handler(answer_from_table);
  return (*shell)->run();
}

}  // namespace quillet
