#pragma once

// What every command handler works with. A handler decodes its JSON arguments from the call
// (the first failure decides), looks up the shared state it needs, runs its body and answers a
// JSON value or the rejection text, which reaches the script as a bare JSON string.
// Sync handlers run on the main thread; async handlers are tasks on the runtime.

#include <expected>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

#include "json/decode.h"
#include "runtime/task.h"
#include "shell/app.h"
#include "shell/shared_state.h"

namespace quillet::commands {

using Json = nlohmann::json;
// Ordered, so an answer keeps the key order its record declares. A plain `Json` converts to it.
using AnswerJson = nlohmann::ordered_json;
using Answer = std::expected<AnswerJson, std::string>;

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
