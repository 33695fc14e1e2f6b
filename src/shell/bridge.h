#pragma once

// The bridge between a page and the native side, both ends of it: the script that defines
// `window.__QUILLET__` in a page, the message a page posts through it (the call's kind, its
// command, operation or event, and its arguments or payload), the envelope its answer goes back
// in, and the script that hands a page an event. A message's whole text goes through the strict
// decoder first, so one with a repeated key anywhere (`{"id":"a","id":"b"}`) is refused with the
// decoder's text and nothing runs. Any thread.

#include <expected>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "shell/command.h"

namespace quillet::shell {

// The script injected at document start into the top frame of our own pages: it defines
// `window.__QUILLET__` for the window `label`.
std::string bridge_script(std::string_view label);

// The script that delivers one event to a page's listeners (JSON texts of event, payload and
// source).
std::string dispatch_script(std::string_view event_json, std::string_view payload_json,
                            std::string_view source_json);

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
// answer itself, keys in the answer's own order, or {"ok":false,"value":"<rejection>"}, with
// "code":"<code>" after the value for a rejection that has one. Written
// once, on the thread that answers, so the main thread only hands the text over.
std::string envelope_text(const commands::Answer& answer);

}  // namespace quillet::shell
