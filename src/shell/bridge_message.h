#pragma once

// Reading one message a page posts to the bridge (`window.__QUILLET__`): the call's kind, its
// command, operation or event, and its arguments or payload. The whole text goes through the
// strict decoder first, so a message with a repeated key anywhere (`{"id":"a","id":"b"}`) is
// refused with the decoder's text and nothing runs. Any thread.

#include <expected>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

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
// "unknown call kind: <kind>" or the decoder's text ("duplicate field `id`").
std::expected<BridgeMessage, std::string> read_bridge_message(std::string_view text);

}  // namespace quillet::shell
