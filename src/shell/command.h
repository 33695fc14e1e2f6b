#pragma once

// What every command handler works with. A handler decodes its JSON arguments from the call
// (the first failure decides), looks up the shared state it needs, runs its body and answers a
// JSON value or a rejection: its text, which reaches the script as a bare JSON string, and for the
// few a page branches on, a code beside it.
// Sync handlers run on the main thread; async handlers are tasks on the runtime.

#include <cstdint>
#include <expected>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/decode.h"
#include "runtime/task.h"
#include "shell/app.h"
#include "shell/shared_state.h"

namespace quillet::commands {

using Json = nlohmann::json;
// Ordered, so an answer keeps the key order its record declares. A plain `Json` converts to it.
using AnswerJson = nlohmann::ordered_json;

// A command's refusal: the text callers show and logs keep, as it stands, and an optional code
// ("memo-not-found") for a page that reacts to the kind of refusal; empty for most. A text, so
// every refusal written as a string is one, and reads as one.
struct Rejection : std::string {
  // Not std::string's own constructors: those would read Rejection("text", "code") as a range.
  Rejection(const char* text) : std::string(text) {}
  Rejection(std::string text, std::string kind = {})
      : std::string(std::move(text)), code(std::move(kind)) {}

  std::string code;
};

using Answer = std::expected<AnswerJson, Rejection>;

// An answer written as JSON text already (a long list written straight from its records instead
// of built as a value and dumped): the reply envelope takes the text as it stands. `text` must
// be one whole JSON value. The reply path (shell/bridge.cpp) is the only reader of the form.
AnswerJson written_answer(std::string text);
// The text of a written answer, or null for an answer held as a value.
const std::vector<uint8_t>* written_text(const AnswerJson& answer);

struct Call {
  shell::App* app = nullptr;
  std::string name;
  // The calling window's label, taken by the shell from the web view that sent the call.
  std::string label;
  // The arguments object; null when the call carried raw bytes.
  std::shared_ptr<const Json> arguments;

  json::Args args() const { return json::Args(arguments.get(), name); }

  // The registered T, or the rejection naming the parameter and the command.
  template <class T>
  std::expected<std::shared_ptr<T>, std::string> require(std::string_view parameter) const {
    if (auto value = app->state().get<T>()) return value;
    return std::unexpected("command `" + name + "`: state `" + std::string(parameter) +
                           "` is not managed");
  }
};

using SyncHandler = Answer (*)(const Call& call);
using AsyncHandler = rt::Task<Answer> (*)(Call call);

}  // namespace quillet::commands
