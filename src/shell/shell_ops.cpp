#include "shell/shell_ops.h"

#include <nlohmann/json.hpp>
#include <optional>

#include "json/decode.h"
#include "shell/figure_frame.h"
#include "shell/resting_figure.h"
#include "shell/store_files.h"
#include "shell/window_state.h"

namespace quillet::shell {

namespace {

using Json = nlohmann::json;
using commands::Answer;

struct OpRow {
  std::string_view op;
  std::string_view permission;
};

// Each operation of the page interface and the permission of the table that allows it.
constexpr OpRow kOps[] = {
    {"window.create", "webview.createWindow"},
    {"window.exists", "window.labels"},
    {"window.labels", "window.labels"},
    {"window.show", "window.show"},
    {"window.hide", "window.hide"},
    {"window.setFocus", "window.setFocus"},
    {"window.unminimize", "window.unminimize"},
    {"window.close", "window.destroy"},
    {"window.interceptClose", "window.interceptClose"},
    {"window.isVisible", "window.isVisible"},
    {"window.isMinimized", "window.isMinimized"},
    {"window.isFocused", "window.isFocused"},
    {"window.setTitle", "window.setTitle"},
    {"window.setSize", "window.setSize"},
    {"window.setPosition", "window.setPosition"},
    {"window.outerRect", "window.outerPosition"},
    {"window.currentMonitor", "window.currentMonitor"},
    {"window.outerPosition", "window.outerPosition"},
    {"window.scaleFactor", "window.scaleFactor"},
    {"window.cursorPosition", "window.cursorPosition"},
    {"window.watchPointerMotion", "window.watchPointerMotion"},
    // Asked about its own input only, like its focus.
    {"window.deliveredKeys", "window.isFocused"},
    {"window.inputHandled", "window.isFocused"},
    {"window.paintFigure", "window.paintFigure"},
    // Keeps the figure it paints, for the next start.
    {"window.keepRestingFigure", "window.paintFigure"},
    {"window.setInputRegion", "window.setInputRegion"},
    {"store.get", "store.get"},
    {"store.set", "store.set"},
    {"store.save", "store.save"},
    {"store.entries", "store.entries"},
    {"notification.show", "notification.notify"},
    {"opener.openUrl", "opener.openUrl"},
    {"app.systemTheme", "window.theme"},
    // The user's language is an application query like the name and version.
    {"app.systemLocale", "app.name"},
};

Answer from(Result<> r) {
  if (!r) return std::unexpected(r.error().message);
  return Json(nullptr);
}

template <class T>
Answer from(Result<T> r) {
  if (!r) return std::unexpected(r.error().message);
  return Json(*r);
}

// Decodes `key` of the arguments; the rejection names the key and the operation.
template <class T>
std::expected<T, std::string> arg(const Json& args, std::string_view op, const char* key) {
  return quillet::json::Args(&args, std::string(op)).template get<T>(key);
}

#define ARG(T, key)                                         \
  __extension__({                                           \
    auto v_ = arg<T>(args, op, key);                        \
    if (!v_) return std::unexpected(std::move(v_).error()); \
    std::move(*v_);                                         \
  })

// Why a page may not create a window under `label`, or nothing.
std::optional<std::string> label_refusal(std::string_view label) {
  if (label.empty()) return "window label is empty";
  if (label.size() > kMaxWindowLabelBytes)
    return "window label is longer than " + std::to_string(kMaxWindowLabelBytes) + " characters";
  for (const unsigned char c : label) {
    if (c <= ' ' || c > '~')
      return std::string("window label has a character that is not printable");
  }
  return std::nullopt;
}

std::string target(const Json& args, std::string_view op, std::string_view caller,
                   std::expected<std::optional<std::string>, std::string>& error) {
  error = arg<std::optional<std::string>>(args, op, "label");
  if (error && *error) return **error;
  return std::string(caller);
}

}  // namespace

bool opener_allows(std::string_view url, const std::vector<std::string>& allow,
                   const std::vector<std::string>& deny) {
  for (const auto& p : deny) {
    if (Glob(p).matches(url)) return false;
  }
  for (const auto& p : allow) {
    if (Glob(p).matches(url)) return true;
  }
  return false;
}

std::string_view permission_of(std::string_view op) {
  for (const auto& row : kOps) {
    if (row.op == op) return row.permission;
  }
  return {};
}

namespace {

// `later`, where given, is the call's reply: an operation that answers only once its work is done
// elsewhere takes it, and what is returned then goes nowhere.
Answer run_op(ShellOpHost& host, std::string_view op, std::string_view caller, const Json& args_in,
              Reply* later) {
  const std::string_view permission = permission_of(op);
  if (permission.empty()) return std::unexpected("unknown shell operation: " + std::string(op));
  if (auto allowed = host.permissions->check(permission, caller, caller, kAppOrigin); !allowed) {
    return std::unexpected(not_allowed_text(op));
  }
  const Json args = args_in.is_null() ? Json::object() : args_in;
  if (!args.is_object())
    return std::unexpected("shell operation " + std::string(op) + ": arguments must be an object");

  App& app = *host.app;
  Windows& w = app.windows();
  std::expected<std::optional<std::string>, std::string> label_error;
  auto label = [&]() { return target(args, op, caller, label_error); };

  if (op == "window.labels") return Json(w.labels());
  if (op == "window.exists") return Json(w.exists(ARG(std::string, "label")));
  if (op == "window.create") {
    WindowConfig c;
    c.label = ARG(std::string, "label");
    c.url = ARG(std::string, "url");
    c.title = ARG(std::string, "title");
    c.width = ARG(double, "width");
    c.height = ARG(double, "height");
    c.min_width = ARG(std::optional<double>, "minWidth");
    c.min_height = ARG(std::optional<double>, "minHeight");
    c.resizable = ARG(std::optional<bool>, "resizable").value_or(true);
    c.decorations = ARG(std::optional<bool>, "decorations").value_or(true);
    c.transparent = ARG(std::optional<bool>, "transparent").value_or(false);
    c.shadow = c.decorations;
    c.always_on_top = ARG(std::optional<bool>, "alwaysOnTop").value_or(false);
    c.skip_taskbar = ARG(std::optional<bool>, "skipTaskbar").value_or(false);
    c.visible = ARG(std::optional<bool>, "visible").value_or(true);
    c.focus = ARG(std::optional<bool>, "focus").value_or(true);
    c.center = ARG(std::optional<bool>, "center").value_or(false);
    c.x = ARG(std::optional<int64_t>, "x");
    c.y = ARG(std::optional<int64_t>, "y");
    c.drag_drop = false;
    if (auto refusal = label_refusal(c.label)) return std::unexpected(std::move(*refusal));
    if (!(c.width > 0 && c.height > 0 && c.width < 100000 && c.height < 100000)) {
      return std::unexpected(std::string("window size is out of range"));
    }
    if (w.exists(c.label)) return std::unexpected(std::string("window exists"));
    // Each window is a web view of its own: a page that opened them without end would take the
    // desktop's memory with it.
    if (w.labels().size() >= kMaxWindows)
      return std::unexpected("too many windows: at most " + std::to_string(kMaxWindows));
    return from(host.create_window(std::move(c)));
  }

  // A page decides only over its own window's close requests.
  if (op == "window.interceptClose") return from(host.intercept_close(caller, ARG(bool, "on")));
  // And hears of the pointer's motion only itself. The answer is the pointer's place once the
  // watch is on: against the page's last sample it shows any motion that came before.
  if (op == "window.watchPointerMotion") {
    if (!host.watch_pointer_motion)
      return std::unexpected(std::string("the pointer's motion cannot be watched"));
    if (auto armed = host.watch_pointer_motion(caller); !armed)
      return std::unexpected(armed.error().message);
    auto at = w.cursor_position(caller);
    if (!at) return std::unexpected(at.error().message);
    return Json{{"x", at->x}, {"y", at->y}};
  }

  // The keys handed to the caller's own page: a page learns nothing of another's typing.
  if (op == "window.deliveredKeys")
    return Json(host.delivered_keys ? host.delivered_keys->delivered(caller) : 0);
  // And tells what it has handled of its own.
  if (op == "window.inputHandled") {
    const auto keys = ARG(uint64_t, "keys");
    const auto presses = ARG(uint64_t, "presses");
    if (host.input_handled) host.input_handled(caller, {keys, presses});
    return Json(nullptr);
  }
  // And paints Nello's figure only in its own window.
  if (op == "window.paintFigure") {
    if (!host.paint_figure)
      return std::unexpected(std::string("the shell cannot paint the figure"));
    auto frame = parse_figure_frame(args);
    if (!frame) return std::unexpected(frame.error().message);
    return from(host.paint_figure(caller, std::move(*frame)));
  }
  // And keeps only its own resting picture.
  if (op == "window.keepRestingFigure") {
    if (!host.keep_resting_figure)
      return std::unexpected(std::string("the shell cannot keep the figure"));
    auto frame = parse_figure_frame(args);
    if (!frame) return std::unexpected(frame.error().message);
    return from(host.keep_resting_figure(caller, std::move(*frame)));
  }
  // And shapes only its own window.
  if (op == "window.setInputRegion") {
    auto it = args.find("rects");
    std::string error;
    auto rects = parse_input_rects(it == args.end() ? Json() : *it, error);
    if (!rects) return std::unexpected("shell operation window.setInputRegion: " + error);
    if (!host.set_input_region) return std::unexpected(std::string("this window cannot be shaped"));
    return from(host.set_input_region(caller, std::move(*rects)));
  }

  std::string l = label();
  if (!label_error) return std::unexpected(label_error.error());
  if (op == "window.show") return from(w.show(l));
  if (op == "window.hide") return from(w.hide(l));
  if (op == "window.setFocus") return from(w.set_focus(l));
  if (op == "window.unminimize") return from(w.unminimize(l));
  if (op == "window.close") return from(w.close(l));
  if (op == "window.isVisible") return from(w.is_visible(l));
  if (op == "window.isMinimized") return from(w.is_minimized(l));
  if (op == "window.isFocused") return from(w.is_focused(l));
  if (op == "window.setTitle") return from(w.set_title(l, ARG(std::string, "title")));
  if (op == "window.setSize") {
    const double width = ARG(double, "width");
    const double height = ARG(double, "height");
    if (!(width >= 1 && height >= 1 && width < 100000 && height < 100000)) {
      return std::unexpected(std::string("window size is out of range"));
    }
    return from(w.set_size(l, Size{static_cast<int>(width + 0.5), static_cast<int>(height + 0.5)}));
  }
  if (op == "window.setPosition") {
    const double x = ARG(double, "x");
    const double y = ARG(double, "y");
    if (!(x > -100000 && x < 100000 && y > -100000 && y < 100000)) {
      return std::unexpected(std::string("window position is out of range"));
    }
    return from(w.set_position(l, Point{static_cast<int>(x), static_cast<int>(y)}));
  }
  if (op == "window.outerRect") {
    auto r = w.outer_rect(l);
    if (!r) return std::unexpected(r.error().message);
    return Json{{"x", r->x}, {"y", r->y}, {"width", r->width}, {"height", r->height}};
  }
  // Positions in physical pixels, as the pointer reads.
  if (op == "window.outerPosition") {
    auto r = w.outer_rect(l);
    if (!r) return std::unexpected(r.error().message);
    auto scale = w.scale_factor(l);
    if (!scale) return std::unexpected(scale.error().message);
    return Json{{"x", static_cast<int>(r->x * *scale)}, {"y", static_cast<int>(r->y * *scale)}};
  }
  if (op == "window.scaleFactor") return from(w.scale_factor(l));
  // The monitor that holds most of the window, as far as pages place panels on it: its work
  // area, the screen without the desktop's panels.
  if (op == "window.currentMonitor") {
    auto r = w.work_area(l);
    if (!r) return std::unexpected(r.error().message);
    auto scale = w.scale_factor(l);
    if (!scale) return std::unexpected(scale.error().message);
    auto px = [&](int v) { return static_cast<int>(v * *scale); };
    return Json{
        {"workArea",
         {{"x", px(r->x)}, {"y", px(r->y)}, {"width", px(r->width)}, {"height", px(r->height)}}}};
  }
  if (op == "window.cursorPosition") {
    auto at = w.cursor_position(l);
    if (!at) return std::unexpected(at.error().message);
    return Json{{"x", at->x}, {"y", at->y}};
  }

  Stores& s = app.stores();
  if (op.starts_with("store.")) {
    // The window places are the shell's own file: a page that wrote them could keep every
    // window from appearing at the next start. The host's files are the native side's in the
    // same way (game mode, which its command refuses to change from most windows).
    if (auto file = args.find("file"); file != args.end() && file->is_string()) {
      const auto& name = file->get_ref<const std::string&>();
      std::vector<std::string_view> reserved{kWindowStateFile, kRestingFigureFile};
      reserved.insert(reserved.end(), host.reserved_store_files.begin(),
                      host.reserved_store_files.end());
      for (std::string_view own : reserved) {
        if (same_store_file(name, own))
          return std::unexpected("store file is reserved: " + std::string(own));
      }
    }
  }
  if (op == "store.get") {
    auto r = s.get(ARG(std::string, "file"), ARG(std::string, "key"));
    if (!r) return std::unexpected(r.error().message);
    return r->value_or(Json(nullptr));
  }
  if (op == "store.set") {
    const std::string file = ARG(std::string, "file");
    const std::string key = ARG(std::string, "key");
    auto it = args.find("value");
    return from(s.set(file, key, it == args.end() ? Json(nullptr) : *it));
  }
  if (op == "store.save") {
    const std::string file = ARG(std::string, "file");
    if (!later) return from(s.save(file));
    // Written on the stores' own thread: the main thread serves every page and must not wait on
    // the disk's flushes.
    s.save_later(file, [reply = std::move(*later)](Result<> saved) mutable { reply(from(saved)); });
    return Json(nullptr);
  }
  if (op == "store.entries") return from(s.entries(ARG(std::string, "file")));
  if (op == "notification.show") {
    return from(app.notifications().show(ARG(std::string, "title"), ARG(std::string, "body")));
  }
  if (op == "opener.openUrl") {
    const std::string url = ARG(std::string, "url");
    if (!opener_allows(url, host.opener_allow, host.opener_deny)) {
      return std::unexpected("not allowed to open url: " + url);
    }
    return from(host.open_url(url));
  }
  if (op == "app.systemTheme") return Json(host.system_theme());
  if (op == "app.systemLocale") return Json(host.system_locale());
  return std::unexpected("unknown shell operation: " + std::string(op));
}

}  // namespace

Answer run_shell_op(ShellOpHost& host, std::string_view op, std::string_view caller,
                    const Json& args) {
  return run_op(host, op, caller, args, nullptr);
}

void run_shell_op(ShellOpHost& host, std::string_view op, std::string_view caller, const Json& args,
                  Reply reply) {
  Answer answer = run_op(host, op, caller, args, &reply);
  reply(std::move(answer));  // nothing where the operation took the reply
}

}  // namespace quillet::shell
