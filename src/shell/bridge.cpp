#include "shell/bridge.h"

#include <nlohmann/json.hpp>

#include "json/decode.h"

namespace quillet::commands {

// Carried as a binary value of a subtype of our own: no JSON text reads back as binary, so no
// answer built as a value is ever taken for written text.
constexpr std::uint64_t kWrittenTextSubtype = 0x5154;

AnswerJson written_answer(std::string text) {
  return AnswerJson::binary(std::vector<uint8_t>(text.begin(), text.end()), kWrittenTextSubtype);
}

const std::vector<uint8_t>* written_text(const AnswerJson& answer) {
  if (!answer.is_binary()) return nullptr;
  const auto& bytes = answer.get_binary();
  return bytes.has_subtype() && bytes.subtype() == kWrittenTextSubtype ? &bytes : nullptr;
}

}  // namespace quillet::commands

namespace quillet::shell {
namespace {

using Json = nlohmann::json;

// Calls travel as one JSON text; the answer is the text of {ok, value} (and a rejection's code),
// unwrapped here so a rejection reaches the caller as the bare value (a string for command
// rejections), or, when it has a code, as an Error of that text carrying the code.
constexpr std::string_view kScript = R"JS((() => {
  'use strict';
  if (window.__QUILLET__) return;
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.quillet;
  if (!handler) return;
  const call = async (message) => {
    const text = await handler.postMessage(JSON.stringify(message));
    const envelope = JSON.parse(text);
    if (envelope.ok) return envelope.value;
    if (typeof envelope.code !== 'string') throw envelope.value;
    const rejection = new Error(String(envelope.value));
    rejection.code = envelope.code;
    throw rejection;
  };
  const listeners = new Map();
  let nextId = 1;
  const api = {
    label: __LABEL__,
    invoke: (cmd, args) => call({ kind: 'invoke', cmd: String(cmd), args: args === undefined ? {} : args }),
    shell: (op, args) => call({ kind: 'shell', op: String(op), args: args === undefined ? {} : args }),
    listen(event, handler) {
      if (typeof handler !== 'function') throw new TypeError('listen: handler must be a function');
      const id = nextId++;
      listeners.set(id, { event: String(event), handler });
      return id;
    },
    unlisten(id) {
      listeners.delete(id);
    },
    emit: async (event, payload) => {
      await call({ kind: 'emit', event: String(event), payload: payload === undefined ? null : payload });
    },
    emitTo: async (label, event, payload) => {
      await call({ kind: 'emitTo', label: String(label), event: String(event), payload: payload === undefined ? null : payload });
    },
  };
  Object.defineProperty(api, '__dispatch', {
    value(event, payload, source) {
      for (const entry of [...listeners.values()]) {
        if (entry.event !== event) continue;
        try {
          entry.handler(payload, { event, source });
        } catch (error) {
          console.error('event listener failed', event, error);
        }
      }
    },
  });
  Object.freeze(api);
  Object.defineProperty(window, '__QUILLET__', { value: api, writable: false, configurable: false, enumerable: false });
})();
)JS";

constexpr const char* kMalformedCall = "malformed call";
constexpr const char* kMalformedEvent = "malformed event";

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

std::string bridge_script(std::string_view label) {
  std::string script(kScript);
  const std::string quoted =
      Json(std::string(label)).dump(-1, ' ', false, Json::error_handler_t::replace);
  script.replace(script.find("__LABEL__"), 9, quoted);
  return script;
}

std::string dispatch_script(std::string_view event_json, std::string_view payload_json,
                            std::string_view source_json) {
  std::string s = "window.__QUILLET__&&window.__QUILLET__.__dispatch(";
  s += event_json;
  s += ',';
  s += payload_json;
  s += ',';
  s += source_json;
  s += ");";
  return s;
}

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
    out.body = take(message, "args", Json::object());
    return out;
  }
  if (*kind == "emit" || *kind == "emitTo") {
    const bool to_one = *kind == "emitTo";
    auto event = text_of(message, "event");
    auto to = to_one ? text_of(message, "label") : std::nullopt;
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
  if (answer) {
    if (const auto* written = commands::written_text(*answer)) {
      constexpr std::string_view kHead = R"({"ok":true,"value":)";
      std::string text;
      text.reserve(kHead.size() + written->size() + 1);
      text.append(kHead)
          .append(reinterpret_cast<const char*>(written->data()), written->size())
          .push_back('}');
      return text;
    }
  }
  if (answer) return R"({"ok":true,"value":)" + answer->dump(-1, ' ', false, kReplace) + '}';
  const commands::Rejection& rejection = answer.error();
  std::string text = R"({"ok":false,"value":)";
  text += Json(static_cast<const std::string&>(rejection)).dump(-1, ' ', false, kReplace);
  if (!rejection.code.empty())
    text.append(R"(,"code":)").append(Json(rejection.code).dump(-1, ' ', false, kReplace));
  text += '}';
  return text;
}

}  // namespace quillet::shell
