#pragma once

// The answer channel of one call from a page. It must be answered exactly once; a reply that is
// dropped unanswered answers a rejection itself, so no page promise is left pending. Callable
// from any thread (the shell carries the answer to the main thread).

#include <functional>
#include <utility>

#include "shell/command.h"

namespace quillet::shell {

inline constexpr const char* kNoAnswerText = "the command ended without an answer";

class Reply {
 public:
  using Sink = std::move_only_function<void(commands::Answer)>;

  explicit Reply(Sink sink) : m_sink(std::move(sink)) {}
  Reply(Reply&& other) noexcept : m_sink(std::exchange(other.m_sink, nullptr)) {}
  Reply& operator=(Reply&& other) noexcept {
    if (this != &other) {
      finish_unanswered();
      m_sink = std::exchange(other.m_sink, nullptr);
    }
    return *this;
  }
  Reply(const Reply&) = delete;
  Reply& operator=(const Reply&) = delete;
  ~Reply() { finish_unanswered(); }

  // Answers the call; later calls do nothing.
  void operator()(commands::Answer answer) {
    if (auto sink = std::exchange(m_sink, nullptr)) sink(std::move(answer));
  }
  bool answered() const { return !m_sink; }

 private:
  void finish_unanswered() {
    if (auto sink = std::exchange(m_sink, nullptr))
      sink(std::unexpected(std::string(kNoAnswerText)));
  }

  Sink m_sink;
};

}  // namespace quillet::shell
