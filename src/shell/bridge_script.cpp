/*
 * Builds the JavaScript run in a page: a one-time setup script and a short statement per event. In
 * the page, calls go out through the WebKit message handler as promises, and listeners stay in a
 * map keyed by id. Dispatch walks a copy of that map, so a listener may unregister during
 * delivery, and one that throws is logged without stopping the others. Setup does nothing if the
 * object already exists or the handler is absent.
 */
#include "shell/bridge_script.h"

#include <nlohmann/json.hpp>

namespace quillet::shell {

namespace {

// Calls travel as one JSON text; the answer is the text of {ok, value}, unwrapped here so a
// rejection reaches the caller as the bare value (a string for command rejections).
constexpr std::string_view kScript = R"JS((() => {
  'use strict';
  if (window.__QUILLET__) return;
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.quillet;
  if (!handler) return;
  const call = async (message) => {
    const text = await handler.postMessage(JSON.stringify(message));
    const envelope = JSON.parse(text);
    if (envelope.ok) return envelope.value;
    throw envelope.value;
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

}  // namespace

std::string bridge_script(std::string_view label) {
  std::string script(kScript);
  // Dumping the label as JSON yields a quoted, escaped JavaScript string literal, so a quote in
  // the label cannot end it early; invalid UTF-8 is replaced instead of throwing.
  const std::string quoted = nlohmann::json(std::string(label))
                                 .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  // The 9 is the placeholder's length: the label main turns `label: __LABEL__` into `label:
  // "main"`.
  script.replace(script.find("__LABEL__"), 9, quoted);
  return script;
}

std::string dispatch_script(std::string_view event_json, std::string_view payload_json,
                            std::string_view source_json) {
  // The && guard makes this a no-op in a page that has no bridge. The three texts are pasted in as
  // they stand, so each must already be valid JSON: "saved", {"id":1} and "main" give
  // __dispatch("saved",{"id":1},"main").
  std::string s = "window.__QUILLET__&&window.__QUILLET__.__dispatch(";
  s += event_json;
  s += ',';
  s += payload_json;
  s += ',';
  s += source_json;
  s += ");";
  return s;
}

}  // namespace quillet::shell
