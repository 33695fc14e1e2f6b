#include <nlohmann/json.hpp>

#include "runtime/diagnostics.h"
#include "shell/bridge.h"
#include "shell/gtk/shell_impl.h"
#include "shell/page_policy.h"

namespace quillet::shell::gtk {

namespace {

template <class J>
std::string dump(const J& j) {
  return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

using ScriptReplyPtr = Handle<WebKitScriptMessageReply, webkit_script_message_reply_unref>;

void reply_text(WebKitScriptMessageReply* reply, JSCContext* ctx, const std::string& text) {
  const GObjectPtr<JSCValue> v(jsc_value_new_string(ctx, text.c_str()));
  webkit_script_message_reply_return_value(reply, v.get());
}

void reply_envelope(WebKitScriptMessageReply* reply, JSCContext* ctx,
                    const commands::Answer& answer) {
  reply_text(reply, ctx, envelope_text(answer));
}

// Keeps a reply alive until its answer arrives from whichever thread.
Reply make_reply(MainThread& main, WebKitScriptMessageReply* reply, JSCContext* ctx) {
  struct Held {
    ScriptReplyPtr reply;
    GObjectPtr<JSCContext> ctx;
  };
  auto held = std::make_shared<const Held>(
      Held{ScriptReplyPtr(webkit_script_message_reply_ref(reply)), glib::ref_object(ctx)});
  return Reply([&main, held](commands::Answer answer) mutable {
    // Written here, on the thread that answers: the main thread only hands the text over.
    std::string text = envelope_text(answer);
    if (main.is_current()) {
      reply_text(held->reply.get(), held->ctx.get(), text);
      return;
    }
    // Handed over whole: the last reference to the page's context must drop on the main thread,
    // and this thread may otherwise still hold it after the main thread has answered.
    main.post([held = std::move(held), text = std::move(text)] {
      reply_text(held->reply.get(), held->ctx.get(), text);
    });
  });
}

}  // namespace

// The scheme handler: every request to quillet:// is answered from the compiled-in catalogue.
void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* impl = static_cast<Shell::Impl*>(data);
  const char* path = webkit_uri_scheme_request_get_path(request);
  auto asset = impl->assets.answer(path ? path : "/");
  if (!asset) {
    const glib::GErrorPtr error(g_error_new_literal(g_quark_from_static_string("quillet-assets"),
                                                    404, asset.error().message.c_str()));
    webkit_uri_scheme_request_finish_error(request, error.get());
    return;
  }
  auto* bytes_owner = new std::string(std::move(asset->bytes));
  const glib::GBytesPtr bytes(g_bytes_new_with_free_func(
      bytes_owner->data(), bytes_owner->size(),
      [](gpointer p) { delete static_cast<std::string*>(p); }, bytes_owner));
  const GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
  const GObjectPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(
      stream.get(), static_cast<gint64>(g_bytes_get_size(bytes.get()))));
  webkit_uri_scheme_response_set_content_type(response.get(), asset->content_type.c_str());
  // The response takes the headers over.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  soup_message_headers_append(headers, "Content-Security-Policy", kContentSecurityPolicy);
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* req = webkit_navigation_action_get_request(action);
    auto* slot = static_cast<WindowSlot*>(data);
    if (std::exchange(slot->blank_start, false) &&
        std::string_view(webkit_uri_request_get_uri(req)) == kBlankPage) {
      return FALSE;
    }
    if (!is_app_uri(webkit_uri_request_get_uri(req))) {
      diagnostic(std::string("navigation refused: ") + webkit_uri_request_get_uri(req));
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
  }
  return FALSE;
}

gboolean on_bridge_message(WebKitUserContentManager*, JSCValue* value,
                           WebKitScriptMessageReply* reply, gpointer data) {
  auto* s = static_cast<WindowSlot*>(data);
  s->shell->on_message(s, value, reply);
  return TRUE;
}

// The payload is written here, on the sender's thread, in its own key order.
void Shell::Impl::emit(std::string_view event, const nlohmann::ordered_json& payload) {
  post_event(std::string(event), dump(payload), nullptr, std::nullopt, std::nullopt);
}

void Shell::Impl::emit_to(std::string_view label, std::string_view event,
                          const nlohmann::ordered_json& payload) {
  post_event(std::string(event), dump(payload), nullptr, std::nullopt, std::string(label));
}

uint64_t Shell::Impl::listen(std::string_view event, Listener listener) {
  std::lock_guard lock(listener_mutex);
  const uint64_t id = next_listener++;
  listeners.emplace(id, std::make_pair(std::string(event), std::move(listener)));
  return id;
}

void Shell::Impl::unlisten(uint64_t id) {
  std::lock_guard lock(listener_mutex);
  listeners.erase(id);
}

// `payload` is the parsed form for native listeners when the sender has one (a page's event);
// otherwise the text is parsed again only if a native listener wants it.
void Shell::Impl::post_event(std::string event, std::string text,
                             std::shared_ptr<const Json> payload, std::optional<std::string> source,
                             std::optional<std::string> to) {
  main.post([this, event = std::move(event), text = std::move(text), payload = std::move(payload),
             source = std::move(source),
             to = std::move(to)] { deliver(event, text, payload, source, to); });
}

void Shell::Impl::deliver(const std::string& event, const std::string& text,
                          const std::shared_ptr<const Json>& payload,
                          const std::optional<std::string>& source,
                          const std::optional<std::string>& to) {
  const std::string script =
      dispatch_script(dump(Json(event)), text, source ? dump(Json(*source)) : std::string("null"));
  for (const auto& label : labels()) {
    if (to && *to != label) continue;
    WindowSlot* s = find(label);
    if (!is_app_uri(webkit_web_view_get_uri(s->view))) continue;
    if (!permissions.allows("event.listen", label)) continue;
    webkit_web_view_evaluate_javascript(s->view, script.c_str(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
  }
  if (event == "settings:theme-changed" && payload && payload->is_object()) {
    // A page's theme choice: the opaque views are painted with it from now on.
    const auto pref = payload->value("theme", std::string());
    if (pref == "light" || pref == "dark" || pref == "system") {
      theme = pref == "system" ? system_theme() : pref;
      set_toolkit_theme(theme);
      for (const auto& [_, slot] : slots) {
        paint_background(*slot);
        gtk_widget_queue_draw(slot->window);
      }
    }
  }
  if (to) return;
  // The native side's own notices are heard from the native side only.
  if (source && sent_only_by_app(event)) return;
  std::vector<Listener> targets;
  {
    std::lock_guard lock(listener_mutex);
    for (const auto& [_, l] : listeners) {
      if (l.first == event) targets.push_back(l.second);
    }
  }
  if (targets.empty()) return;
  const std::shared_ptr<const Json> parsed =
      payload ? payload : std::make_shared<const Json>(Json::parse(text, nullptr, false));
  for (auto& l : targets) l(*parsed, source);
}

void Shell::Impl::on_message(WindowSlot* slot, JSCValue* value, WebKitScriptMessageReply* reply) {
  JSCContext* ctx = jsc_value_get_context(value);
  // Only our own top-level pages may call; the label is the view's, never the message's.
  if (!is_app_uri(webkit_web_view_get_uri(slot->view)) || !jsc_value_is_string(value)) {
    reply_envelope(
        reply, ctx,
        std::unexpected(std::string("calls are accepted only from the app's own pages")));
    return;
  }
  auto message = read_bridge_message(glib::GCharPtr(jsc_value_to_string(value)).get());
  if (!message) {
    reply_envelope(reply, ctx, std::unexpected(std::move(message.error())));
    return;
  }
  BridgeMessage& msg = *message;
  // A copy: an operation may destroy the window (and its slot) while the call runs.
  const std::string label = slot->label;

  switch (msg.kind) {
    case BridgeMessage::Kind::kInvoke: {
      commands::Call call{owner, msg.name, label, std::move(msg.body)};
      Reply r = make_reply(main, reply, ctx);
      if (!invoke_handler) {
        r(std::unexpected("command not found: " + msg.name));
        return;
      }
      try {
        invoke_handler(std::move(call), std::move(r));
      } catch (const std::exception& e) {
        // The reply was moved into the handler; it answers on its own when dropped.
        diagnostic("command " + msg.name + " failed: " + e.what());
      }
      return;
    }
    case BridgeMessage::Kind::kShell:
      run_shell_op(ops, msg.name, label, *msg.body, make_reply(main, reply, ctx));
      return;
    case BridgeMessage::Kind::kEmit:
    case BridgeMessage::Kind::kEmitTo: {
      const char* op = msg.kind == BridgeMessage::Kind::kEmit ? "event.emit" : "event.emitTo";
      if (!permissions.allows(op, label)) {
        reply_envelope(reply, ctx, std::unexpected(not_allowed_text(op)));
        return;
      }
      if (sent_only_by_app(msg.name)) {
        reply_envelope(reply, ctx, std::unexpected(app_only_event_text(msg.name)));
        return;
      }
      post_event(msg.name, std::move(msg.payload_text), std::move(msg.body), label, msg.to);
      reply_envelope(reply, ctx, Json(nullptr));
      return;
    }
  }
}

}  // namespace quillet::shell::gtk
