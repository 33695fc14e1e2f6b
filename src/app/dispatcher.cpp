#include "app/dispatcher.h"

#include <exception>

#include "runtime/runtime.h"

namespace quillet::app {
namespace {

std::string describe_exception(std::exception_ptr error) { return rt::Runtime::describe(error); }

commands::Answer not_available(const commands::Call& call) {
  return std::unexpected("command `" + call.name + "` is not available");
}

rt::Task<void> run_async(commands::AsyncHandler handler, commands::Call call, shell::Reply reply) {
  commands::Answer answer;
  try {
    answer = co_await handler(call);
  } catch (...) {
    answer = std::unexpected("command `" + call.name +
                             "` failed: " + describe_exception(std::current_exception()));
  }
  reply(std::move(answer));
}

}  // namespace

bool handle_invoke(Invocation& invocation, std::span<const CommandSpec> table) {
  const CommandSpec* spec = nullptr;
  for (const auto& row : table) {
    if (row.name == invocation.call.name) {
      spec = &row;
      break;
    }
  }
  if (spec == nullptr) return false;

  shell::Reply reply(std::move(invocation.reply));
  commands::Call call = std::move(invocation.call);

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

  if (spec->async == nullptr) {
    reply(not_available(call));
    return true;
  }
  auto& runtime = call.app->runtime();
  runtime.spawn(run_async(spec->async, std::move(call), std::move(reply)));
  return true;
}

}  // namespace quillet::app
