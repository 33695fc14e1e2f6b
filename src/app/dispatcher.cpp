#include "app/dispatcher.h"

#include <exception>

#include "runtime/runtime.h"

namespace quillet::app {
namespace {

std::string describe_exception(std::exception_ptr error) {
  return rt::Runtime::describe(error);
}

commands::Answer not_available(const commands::Call& call) {
  return std::unexpected("command `" + call.name + "` is not available");
}

// Answers exactly once: a task dropped before it answered (the runtime shut down) still
// releases the page's promise.
class ReplyOnce {
 public:
  explicit ReplyOnce(Reply reply) : m_reply(std::move(reply)) {}
  ReplyOnce(ReplyOnce&& other) noexcept : m_reply(std::move(other.m_reply)) { other.m_reply = nullptr; }
  ReplyOnce& operator=(ReplyOnce&&) = delete;
  ~ReplyOnce() {
    if (m_reply) m_reply(std::unexpected(std::string("command cancelled")));
  }
  void operator()(commands::Answer answer) {
    auto reply = std::move(m_reply);
    m_reply = nullptr;
    if (reply) reply(std::move(answer));
  }

 private:
  Reply m_reply;
};

rt::Task<void> run_async(commands::AsyncHandler handler, commands::Call call, ReplyOnce reply) {
  commands::Answer answer;
  try {
    answer = co_await handler(call);
  } catch (...) {
    answer = std::unexpected("command `" + call.name + "` failed: " + describe_exception(std::current_exception()));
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

  ReplyOnce reply(std::move(invocation.reply));
  commands::Call call = std::move(invocation.call);

  if (spec->answered == Answered::kSync) {
    commands::Answer answer;
    try {
      answer = spec->sync ? spec->sync(call) : not_available(call);
    } catch (...) {
      answer = std::unexpected("command `" + call.name + "` failed: " + describe_exception(std::current_exception()));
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
