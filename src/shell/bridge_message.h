#pragma once

// The bridge's two texts (`window.__QUILLET__`): the message a page posts (the call's kind, its
// command, operation or event, and its arguments or payload) and the envelope its answer goes
// back in. A message's whole text goes through the strict decoder first, so one with a repeated
// key anywhere (`{"id":"a","id":"b"}`) is refused with the decoder's text and nothing runs.
// Any thread.

#include <expected>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "shell/command.h"

namespace quillet::shell {

struct BridgeMessage {
  enum class Kind { kInvoke, kShell, kEmit, kEmitTo };
  Kind kind = Kind::kInvoke;
  // The command (invoke), the shell operation (shell) or the event (emit, emitTo).
  std::string name;
  // The target window of emitTo.
  std::optional<std::string> to;
  // The arguments (invoke and shell; an empty object when absent) or the payload (emits; null
  // when absent).
  std::shared_ptr<const nlohmann::json> body;
  // Emits only: the payload's text with the page's key order, for delivery to other pages.
  std::string payload_text;
};

// The message, or the rejection to answer: "malformed call", "malformed event",
// "unknown call kind: <kind>" or the decoder's text ("duplicate field `id`", "JSON nested
// deeper than 512 levels", refused before anything is built from the text).
std::expected<BridgeMessage, std::string> read_bridge_message(std::string_view text);

// The text a page receives for an answer: {"ok":true,"value":…} with the value written from the
// answer itself, keys in the answer's own order, or {"ok":false,"value":"<rejection>"}. Written
// once, on the thread that answers, so the main thread only hands the text over.
std::string envelope_text(const commands::Answer& answer);

}  // namespace quillet::shell
