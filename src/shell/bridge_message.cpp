/*
 * Turns the JSON text a page posts into a BridgeMessage, and an answer into the JSON text sent
 * back. Reading parses strictly, picks a branch by the message's kind and checks the strings that
 * branch needs before filling the result, so a refused call yields just its rejection text. Emits
 * are parsed a second time to keep the payload's key order, which the first parsed value does not
 * hold.
 */
#include "shell/bridge_message.h"

#include <nlohmann/json.hpp>

#include "json/decode.h"

namespace quillet::shell {
namespace {

using Json = nlohmann::json;

constexpr const char* kMalformedCall = "malformed call";
constexpr const char* kMalformedEvent = "malformed event";

// A missing member and one of another type both give nothing, so {"kind":5} is refused just as {}
// is.
std::optional<std::string> text_of(const Json& message, const char* key) {
  auto it = message.find(key);
  if (it == message.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// The member moved out of the message (it is not read again), or `otherwise`.
std::shared_ptr<const Json> take(Json& message, const char* key, Json otherwise) {
  auto it = message.find(key);
  return std::make_shared<const Json>(it == message.end() ? std::move(otherwise) : std::move(*it));
}

}  // namespace

std::expected<BridgeMessage, std::string> read_bridge_message(std::string_view text) {
  auto parsed = json::parse_strict(text);
  if (!parsed) {
    // Say why when it is not mere bad text: a repeated key, or nesting too deep to take in.
    if (!parsed.error().repeated_key.empty() || parsed.error().message == json::too_deep_text()) {
      return std::unexpected(parsed.error().message);
    }
    return std::unexpected(kMalformedCall);
  }
  Json& message = *parsed;
  if (!message.is_object()) return std::unexpected(kMalformedCall);
  auto kind = text_of(message, "kind");
  if (!kind) return std::unexpected(kMalformedCall);

  BridgeMessage out;
  if (*kind == "invoke" || *kind == "shell") {
    const bool invoke = *kind == "invoke";
    auto name = text_of(message, invoke ? "cmd" : "op");
    if (!name) return std::unexpected(kMalformedCall);
    out.kind = invoke ? BridgeMessage::Kind::kInvoke : BridgeMessage::Kind::kShell;
    out.name = std::move(*name);
    // Only an absent "args" becomes {}; a value that is present, null included, is passed on as it
    // is.
    out.body = take(message, "args", Json::object());
    return out;
  }
  if (*kind == "emit" || *kind == "emitTo") {
    const bool to_one = *kind == "emitTo";
    auto event = text_of(message, "event");
    auto to = to_one ? text_of(message, "label") : std::nullopt;
    // An empty event name is refused, and emitTo must name its target; a plain emit leaves `to`
    // unset.
    if (!event || event->empty() || (to_one && !to)) return std::unexpected(kMalformedEvent);
    out.kind = to_one ? BridgeMessage::Kind::kEmitTo : BridgeMessage::Kind::kEmit;
    out.name = std::move(*event);
    out.to = std::move(to);
    // Read once more in order: the other pages get the payload's keys as the sender wrote them.
    out.payload_text = "null";
    if (auto ordered = json::parse_strict_ordered(text)) {
      if (auto payload = ordered->find("payload"); payload != ordered->end()) {
        out.payload_text = payload->dump(-1, ' ', false, Json::error_handler_t::replace);
      }
    }
    out.body = take(message, "payload", Json());
    return out;
  }
  return std::unexpected("unknown call kind: " + *kind);
}

std::string envelope_text(const commands::Answer& answer) {
  constexpr auto kReplace = Json::error_handler_t::replace;
  std::string text = answer ? R"({"ok":true,"value":)" : R"({"ok":false,"value":)";
  // Replacement mode writes invalid UTF-8 as U+FFFD, where the default mode would throw. The
  // rejection "malformed call" comes out as {"ok":false,"value":"malformed call"}.
  text += answer ? answer->dump(-1, ' ', false, kReplace)
                 : Json(answer.error()).dump(-1, ' ', false, kReplace);
  text += '}';
  return text;
}

}  // namespace quillet::shell
