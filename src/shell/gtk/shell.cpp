#include "shell/gtk/shell.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <gtk/gtkx.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <future>
#include <iterator>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>

#include "platform/linux/glib_handles.h"
#include "platform/pointer_motion.h"
#include "runtime/diagnostics.h"
#include "runtime/runtime.h"
#include "shell/assets.h"
#include "shell/bridge.h"
#include "shell/delivered_keys.h"
#include "shell/gtk/key_count.h"
#include "shell/gtk/services.h"
#include "shell/page_policy.h"
#include "shell/permissions.h"
#include "shell/pointer_watch.h"
#include "shell/reveal.h"
#include "shell/shared_state.h"
#include "shell/shell_ops.h"
#include "shell/single_instance.h"
#include "shell/store_files.h"
#include "shell/window_state.h"

namespace quillet::shell::gtk {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using glib::GObjectPtr;
using glib::Handle;

namespace {

constexpr const char* kScheme = "quillet";
constexpr const char* kHandlerName = "quillet";
constexpr std::string_view kPagePrefix = "quillet://localhost/";
constexpr const char* kBlankPage = "about:blank";
// A window's own page hears about its focus changes; it tells the other windows itself.
constexpr std::string_view kFocusInEvent = "shell:focus-in";
constexpr std::string_view kFocusOutEvent = "shell:focus-out";
// It also hears where it moved to ({x, y} in physical pixels) and its new scale ({scaleFactor}).
constexpr std::string_view kMovedEvent = "shell:moved";
constexpr std::string_view kScaleChangedEvent = "shell:scale-changed";
// And that its hidden window is being shown unseen to draw its content once ({on} true, then
// false).
constexpr std::string_view kPrimingEvent = "shell:priming";
// Sent to a window alone when its page has taken over its close requests.
constexpr std::string_view kCloseRequestedEvent = "window:close-requested";
// Nello's page loads alone at start: every page shares one web process, and the other start
// windows' pages would stand before his first frame. Theirs follow it, or this long after the
// loop started.
constexpr std::string_view kFirstPage = "companion";
constexpr guint kHeldPagesLimitMs = 4000;
// Answers once the page has drawn two frames since it was asked: the first holds what the page
// showed at the call. In a world of its own, clear of the page's script.
constexpr const char* kTwoFramesScript =
    "return new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => "
    "done(true))));";
constexpr const char* kRevealWorld = "quillet-reveal";
// The quick panels above Nello, drawn once unseen at start (see `prime`).
constexpr std::string_view kPanelPages[] = {"companion-menu", "companion-list"};
// A primed panel is hidden again once its view has drawn this many times and this long and its
// page has played its content's coming and going (no element marked as priming is left), or at
// the latest after the limit.
constexpr int kPrimeDraws = 8;
constexpr guint kPrimeShortestMs = 1500;
constexpr const char* kPrimePlayedScript =
    "return document.querySelector('[data-priming]') === null;";
constexpr guint kPrimeLimitMs = 6000;
constexpr guint kPrimeCheckMs = 50;

bool is_panel_page(std::string_view label) {
  return std::ranges::find(kPanelPages, label) != std::end(kPanelPages);
}

gboolean check_prime(gpointer data);

template <class J>
std::string dump(const J& j) {
  return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

bool is_app_uri(const char* uri) {
  return uri != nullptr && std::string_view(uri).starts_with(kPagePrefix);
}

fs::path data_home() {
  if (const char* d = std::getenv("XDG_DATA_HOME"); d && *d == '/') return d;
  const char* home = std::getenv("HOME");
  return fs::path(home && *home ? home : "/tmp") / ".local" / "share";
}

fs::path cache_home() {
  if (const char* d = std::getenv("XDG_CACHE_HOME"); d && *d == '/') return d;
  const char* home = std::getenv("HOME");
  return fs::path(home && *home ? home : "/tmp") / ".cache";
}

// An empty input shape lets every click through to what lies below.
void apply_input_shape(GdkWindow* g, bool click_through) {
  if (click_through) {
    const Handle<cairo_region_t, cairo_region_destroy> empty(cairo_region_create());
    gdk_window_input_shape_combine_region(g, empty.get(), 0, 0);
  } else {
    gdk_window_input_shape_combine_region(g, nullptr, 0, 0);
  }
}

// The pages' own background of each theme, painted by the view until its page has painted, so a
// first show never flashes white.
GdkRGBA theme_background(std::string_view theme) {
  return theme == "dark" ? GdkRGBA{0x19 / 255.0, 0x16 / 255.0, 0x14 / 255.0, 1}
                         : GdkRGBA{0xf6 / 255.0, 0xf1 / 255.0, 0xe9 / 255.0, 1};
}

constexpr GdkRGBA kClear{0, 0, 0, 0};

}  // namespace

// One window of the shell with its view. Made by the shell and freed when its window is
// destroyed; every signal handler of the window and its view gets the slot as its data and is
// disconnected before the slot goes.
struct WindowSlot {
  Shell::Impl* shell = nullptr;  // outlives the slot
  std::string label;
  WindowConfig config;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  // A start window's page, loaded once Nello's first frame is up or when the window is shown.
  std::string held_url;
  // The view came with the blank page that started the web process: that load is let through.
  bool blank_start = false;
  bool mapped_once = false;
  bool closing = false;
  std::optional<Point> last_position;  // as last told to the page
  // The page answers close requests itself (it saves first, or keeps the window open).
  bool page_handles_close = false;
  // Shown through where a compositor is running (config.transparent), as it is now.
  bool see_through = false;
  bool click_through = false;
  // Unseen after a show until its view has drawn; the time limit's source while it is.
  Reveal reveal;
  guint reveal_limit = 0;
  bool view_drew = false;  // since the page last said it had drawn
  // Mapped unseen and out of reach, once, so that its first real show draws at once.
  bool primed = false;
  bool priming = false;
  int prime_draws = 0;
  bool prime_asking = false;  // its page asked whether it has played its priming
  guint prime_ticks = 0;      // of kPrimeCheckMs
  guint prime_check = 0;
  int prime_x = 0, prime_y = 0;
  bool prime_accept_focus = true, prime_focus_on_map = true;
  bool prime_moved = false;  // out of the screen, to be put back
};

namespace {

// A window move takes the pointer from the page before the button comes up, so the page never
// sees the release and takes its next press for a second button held down (no pointerdown).
// Once the button is up, the page is handed the release it missed.
struct MissedRelease {
  GObjectPtr<GtkWidget> view;
  GObjectPtr<GdkDevice> pointer;
};

void free_missed_release(gpointer data) { delete static_cast<MissedRelease*>(data); }

gboolean deliver_missed_release(gpointer data) {
  auto* missed = static_cast<MissedRelease*>(data);
  GtkWidget* view = missed->view.get();
  // The window may have been hidden or made again (a compositor change) since the move.
  if (!gtk_widget_get_realized(view) || !gtk_widget_get_mapped(view)) return G_SOURCE_REMOVE;
  GdkWindow* target = gtk_widget_get_window(view);
  if (target == nullptr) return G_SOURCE_REMOVE;
  double x = 0, y = 0;
  GdkModifierType mask{};
  gdk_window_get_device_position_double(target, missed->pointer.get(), &x, &y, &mask);
  if ((mask & GDK_BUTTON1_MASK) != 0) return G_SOURCE_CONTINUE;
  int origin_x = 0, origin_y = 0;
  gdk_window_get_origin(target, &origin_x, &origin_y);
  const Handle<GdkEvent, gdk_event_free> release(gdk_event_new(GDK_BUTTON_RELEASE));
  GdkEventButton& button = release->button;
  button.window = GDK_WINDOW(g_object_ref(target));
  button.send_event = TRUE;
  button.time = GDK_CURRENT_TIME;
  button.x = x;
  button.y = y;
  button.x_root = origin_x + x;
  button.y_root = origin_y + y;
  button.state = static_cast<GdkModifierType>(mask | GDK_BUTTON1_MASK);
  button.button = 1;
  gdk_event_set_device(release.get(), missed->pointer.get());
  gtk_widget_event(view, release.get());
  return G_SOURCE_REMOVE;
}

}  // namespace

struct Shell::Impl final : Events, Windows {
  Shell* owner = nullptr;
  Manifest manifest;
  PermissionTable permissions;
  AssetCatalogue assets{builtin_asset_entries()};
  GlibMainThread main;
  std::unique_ptr<rt::Runtime> runtime;
  SharedState shared;
  std::unique_ptr<StoreFiles> stores;
  std::unique_ptr<DbusNotifications> toasts;
  std::unique_ptr<IndicatorTray> tray;
  std::unique_ptr<SingleInstance> instance;
  ShellOpHost ops;
  // Opened when a page first asks for it.
  std::unique_ptr<PointerWatch> pointer_watch;
  std::shared_ptr<DeliveredKeys> delivered_keys = std::make_shared<DeliveredKeys>();

  GObjectPtr<WebKitWebContext> context;
  // The view every later one relates to, so that all share one web process.
  GObjectPtr<WebKitWebView> first_view;
  // Made before the loop for the window `early_label`, which takes it over.
  GObjectPtr<WebKitWebView> early_view;
  std::string early_label;
  bool automation = false;
  bool composited = false;
  gulong composited_handler = 0;
  std::string theme = "light";  // resolved: what the opaque views are painted with before a page
  std::map<std::string, std::unique_ptr<WindowSlot>, std::less<>> slots;
  std::vector<std::string> order;  // labels in creation order

  InvokeHandler invoke_handler;
  SetupHook setup_hook;
  WindowEventHandler window_event_handler;
  SecondInstanceHandler second_instance_handler;
  std::function<void()> termination_handler;

  std::mutex listener_mutex;
  uint64_t next_listener = 1;
  std::map<uint64_t, std::pair<std::string, Listener>> listeners;

  int exit_status = 0;
  bool quitting = false;
  WindowStates saved_states;
  // Start windows whose pages wait for Nello's first frame.
  bool holding_pages = false;
  guint held_pages_limit = 0;

  Impl(Manifest m, PermissionTable p) : manifest(std::move(m)), permissions(std::move(p)) {}
  ~Impl() override;

  // ---- paths
  Result<fs::path> data_dir() {
    const fs::path dir = data_home() / manifest.identifier;
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return fail("cannot create " + dir.string() + ": " + ec.message());
    return dir;
  }

  // ---- windows
  WindowSlot* find(std::string_view label) const {
    auto it = slots.find(label);
    return it == slots.end() ? nullptr : it->second.get();
  }
  Result<WindowSlot*> need(std::string_view label) const {
    if (WindowSlot* s = find(label)) return s;
    return fail("window not found: " + std::string(label));
  }

  // A held page is loaded by `release_held_pages`, or when its window is shown.
  Result<> create_window(WindowConfig config, bool hold_page = false);
  // The pieces of create_window, in the order it calls them.
  GtkWidget* make_toplevel(const WindowConfig& config);
  WebKitWebView* new_view(const std::string& label);
  WebKitWebView* make_view(WindowSlot& s);
  void start_web_process();
  void connect_signals(WindowSlot& s);
  void load(WindowSlot& s, const std::string& url, bool hold_page);
  void load_held_page(WindowSlot& s);
  void release_held_pages();
  void apply_size(WindowSlot& s, int width, int height);
  void restore_state(WindowSlot& s);
  void place_companion_first(WindowSlot& s);
  void prime(WindowSlot& s);
  void end_prime(WindowSlot& s, bool shown);
  void on_destroyed(WindowSlot* slot);
  // Main thread.
  void set_see_through(WindowSlot& s, bool on);
  void paint_background(WindowSlot& s);
  void on_composited_changed();
  std::string stored_theme();
  // A show from hidden: unseen until the view has drawn (or the limit), then as asked.
  void begin_reveal(WindowSlot& s);
  void await_drawing(WindowSlot& s);
  void end_reveal(WindowSlot& s, uint64_t round);
  void cancel_reveal(WindowSlot& s);
  uint64_t reveal_rounds = 0;

  std::vector<std::string> labels() const override {
    std::vector<std::string> out;
    for (const auto& l : order) {
      if (slots.contains(l)) out.push_back(l);
    }
    return out;
  }
  bool exists(std::string_view label) const override { return find(label) != nullptr; }

  Result<> show(std::string_view label) override {
    WindowSlot* s = TRY(need(label));
    if (s->priming) end_prime(*s, true);
    const bool hidden = !gtk_widget_get_visible(s->window);
    if (hidden) begin_reveal(*s);
    gtk_widget_show(s->window);
    if (hidden && s->reveal.pending()) await_drawing(*s);
    return {};
  }
  Result<> hide(std::string_view label) override {
    WindowSlot* s = TRY(need(label));
    cancel_reveal(*s);
    if (s->priming) end_prime(*s, false);
    gtk_widget_hide(s->window);
    return {};
  }
  Result<> set_focus(std::string_view label) override {
    WindowSlot* s = TRY(need(label));
    gtk_window_present_with_time(GTK_WINDOW(s->window), GDK_CURRENT_TIME);
    return {};
  }
  Result<> unminimize(std::string_view label) override {
    WindowSlot* s = TRY(need(label));
    gtk_window_deiconify(GTK_WINDOW(s->window));
    return {};
  }
  Result<> close(std::string_view label) override {
    WindowSlot* s = TRY(need(label));
    gtk_widget_destroy(s->window);
    return {};
  }
  Result<bool> is_visible(std::string_view label) const override {
    WindowSlot* s = TRY(need(label));
    return gtk_widget_get_visible(s->window) && !s->priming;
  }
  Result<bool> is_minimized(std::string_view label) const override {
    WindowSlot* s = TRY(need(label));
    GdkWindow* g = gtk_widget_get_window(s->window);
    return g != nullptr && (gdk_window_get_state(g) & GDK_WINDOW_STATE_ICONIFIED) != 0;
  }
  Result<bool> is_focused(std::string_view label) const override {
    WindowSlot* s = TRY(need(label));
    return static_cast<bool>(gtk_window_is_active(GTK_WINDOW(s->window)));
  }
  Result<Rect> outer_rect(std::string_view label) const override {
    WindowSlot* s = TRY(need(label));
    int x = 0, y = 0, w = 0, h = 0;
    gtk_window_get_position(GTK_WINDOW(s->window), &x, &y);
    gtk_window_get_size(GTK_WINDOW(s->window), &w, &h);
    return Rect{x, y, w, h};
  }
  Result<double> scale_factor(std::string_view label) const override {
    WindowSlot* s = TRY(need(label));
    return static_cast<double>(gtk_widget_get_scale_factor(s->window));
  }
  Result<Point> cursor_position(std::string_view label) const override {
    WindowSlot* s = TRY(need(label));
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(s->window));
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (pointer == nullptr) return fail("no pointer");
    int x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    const int scale = gtk_widget_get_scale_factor(s->window);
    return Point{x * scale, y * scale};
  }
  Result<> set_position(std::string_view label, Point at) override {
    WindowSlot* s = TRY(need(label));
    // A panel placed while it is primed is about to be shown: hidden first, it is placed at once
    // (a shown window reports its old place until the move comes back) and stays there.
    if (s->priming) {
      s->prime_moved = false;
      end_prime(*s, false);
    }
    gtk_window_move(GTK_WINDOW(s->window), at.x, at.y);
    return {};
  }
  Result<> set_size(std::string_view label, Size size) override {
    WindowSlot* s = TRY(need(label));
    apply_size(*s, size.width, size.height);
    return {};
  }
  Result<> set_title(std::string_view label, std::string_view title) override {
    WindowSlot* s = TRY(need(label));
    gtk_window_set_title(GTK_WINDOW(s->window), std::string(title).c_str());
    return {};
  }
  Result<> set_always_on_top(std::string_view label, bool on) override {
    WindowSlot* s = TRY(need(label));
    gtk_window_set_keep_above(GTK_WINDOW(s->window), on);
    return {};
  }
  Result<> set_ignore_cursor_events(std::string_view label, bool on) override {
    WindowSlot* s = TRY(need(label));
    GdkWindow* g = gtk_widget_get_window(s->window);
    if (g == nullptr) {
      gtk_widget_realize(s->window);
      g = gtk_widget_get_window(s->window);
    }
    s->click_through = on;
    apply_input_shape(g, on);
    return {};
  }
  Result<> set_focusable(std::string_view label, bool on) override {
    WindowSlot* s = TRY(need(label));
    gtk_window_set_accept_focus(GTK_WINDOW(s->window), on);
    gtk_window_set_focus_on_map(GTK_WINDOW(s->window), on);
    return {};
  }
  Result<> set_resizable(std::string_view label, bool on) override {
    WindowSlot* s = TRY(need(label));
    s->config.resizable = on;
    gtk_window_set_resizable(GTK_WINDOW(s->window), on);
    return {};
  }
  Result<> set_opacity(std::string_view label, uint8_t alpha) override {
    WindowSlot* s = TRY(need(label));
    s->reveal.set_wanted(alpha / 255.0);
    gtk_widget_set_opacity(s->window, s->reveal.opacity());
    return {};
  }
  Result<> start_dragging(std::string_view label) override {
    WindowSlot* s = TRY(need(label));
    GdkDisplay* display = gtk_widget_get_display(s->window);
    GdkSeat* seat = gdk_display_get_default_seat(display);
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (pointer == nullptr) return fail("no pointer to drag with");
    int x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    gtk_window_begin_move_drag(GTK_WINDOW(s->window), 1, x, y, GDK_CURRENT_TIME);
    if (s->view != nullptr) {
      auto* missed =
          new MissedRelease{glib::ref_object(GTK_WIDGET(s->view)), glib::ref_object(pointer)};
      g_timeout_add_full(G_PRIORITY_DEFAULT, 16, deliver_missed_release, missed,
                         free_missed_release);
    }
    return {};
  }
  Result<Rect> work_area(std::string_view label) const override {
    WindowSlot* s = TRY(need(label));
    GdkDisplay* display = gtk_widget_get_display(s->window);
    GdkWindow* g = gtk_widget_get_window(s->window);
    GdkMonitor* m = g ? gdk_display_get_monitor_at_window(display, g)
                      : gdk_display_get_primary_monitor(display);
    if (m == nullptr) m = gdk_display_get_monitor(display, 0);
    if (m == nullptr) return fail("no monitor");
    GdkRectangle r;
    gdk_monitor_get_workarea(m, &r);
    return Rect{r.x, r.y, r.width, r.height};
  }
  Result<uint64_t> native_handle(std::string_view label) const override {
    WindowSlot* s = TRY(need(label));
    GdkWindow* g = gtk_widget_get_window(s->window);
    // A window made hidden and never shown has no X window yet: it gets one, still unmapped, so
    // what is set on it by handle (the caption theme at start-up) is there once it is shown.
    if (g == nullptr) {
      gtk_widget_realize(s->window);
      g = gtk_widget_get_window(s->window);
    }
    if (g == nullptr || !GDK_IS_X11_WINDOW(g))
      return fail("window " + std::string(label) + " has no native handle");
    return static_cast<uint64_t>(gdk_x11_window_get_xid(g));
  }
  Result<bool> is_always_on_top(std::string_view label) const override {
    WindowSlot* s = TRY(need(label));
    GdkWindow* g = gtk_widget_get_window(s->window);
    if (g == nullptr) return s->config.always_on_top;
    return (gdk_window_get_state(g) & GDK_WINDOW_STATE_ABOVE) != 0 || s->config.always_on_top;
  }
  Result<bool> is_decorated(std::string_view label) const override {
    WindowSlot* s = TRY(need(label));
    return static_cast<bool>(gtk_window_get_decorated(GTK_WINDOW(s->window)));
  }

  // Main thread: the windows' current state merged into what the file holds.
  Result<std::pair<fs::path, std::string>> collect_window_state(uint32_t flags);
  Result<> save_window_state(uint32_t flags);

  // ---- events
  // The payload is written here, on the sender's thread, in its own key order.
  void emit(std::string_view event, const nlohmann::ordered_json& payload) override {
    post_event(std::string(event), dump(payload), nullptr, std::nullopt, std::nullopt);
  }
  void emit_to(std::string_view label, std::string_view event,
               const nlohmann::ordered_json& payload) override {
    post_event(std::string(event), dump(payload), nullptr, std::nullopt, std::string(label));
  }
  uint64_t listen(std::string_view event, Listener listener) override {
    std::lock_guard lock(listener_mutex);
    const uint64_t id = next_listener++;
    listeners.emplace(id, std::make_pair(std::string(event), std::move(listener)));
    return id;
  }
  void unlisten(uint64_t id) override {
    std::lock_guard lock(listener_mutex);
    listeners.erase(id);
  }
  // `payload` is the parsed form for native listeners when the sender has one (a page's event);
  // otherwise the text is parsed again only if a native listener wants it.
  void post_event(std::string event, std::string text, std::shared_ptr<const Json> payload,
                  std::optional<std::string> source, std::optional<std::string> to) {
    main.post([this, event = std::move(event), text = std::move(text), payload = std::move(payload),
               source = std::move(source),
               to = std::move(to)] { deliver(event, text, payload, source, to); });
  }
  // Main thread.
  void deliver(const std::string& event, const std::string& text,
               const std::shared_ptr<const Json>& payload, const std::optional<std::string>& source,
               const std::optional<std::string>& to);

  // ---- bridge
  void on_message(WindowSlot* slot, JSCValue* value, WebKitScriptMessageReply* reply);
};

namespace {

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

std::vector<std::string> desktop_language_tags() {
  std::vector<std::string> names;
  for (const gchar* const* n = g_get_language_names(); n && *n; ++n) names.emplace_back(*n);
  return language_tags(names);
}

std::string system_locale() {
  const auto tags = desktop_language_tags();
  return tags.empty() ? "en-US" : tags.front();
}

// The desktop's own dark preference, read once before the program sets the toolkit's to its
// theme (which would then read back as the desktop's).
bool desktop_prefers_dark() {
  static const bool prefer = [] {
    gboolean dark = FALSE;
    if (GtkSettings* settings = gtk_settings_get_default())
      g_object_get(settings, "gtk-application-prefer-dark-theme", &dark, nullptr);
    return dark == TRUE;
  }();
  return prefer;
}

std::string system_theme() {
  GtkSettings* settings = gtk_settings_get_default();
  if (settings == nullptr) return "light";
  gchar* theme_name = nullptr;
  g_object_get(settings, "gtk-theme-name", &theme_name, nullptr);
  const glib::GCharPtr theme(theme_name);
  const bool dark =
      desktop_prefers_dark() || (theme && std::string_view(theme.get()).ends_with("-dark"));
  return dark ? "dark" : "light";
}

// What the toolkit draws inside a page (a <select>'s open list) and the program's own dialogs
// follow the program's theme, not only the desktop's.
void set_toolkit_theme(std::string_view theme) {
  desktop_prefers_dark();
  if (GtkSettings* settings = gtk_settings_get_default())
    g_object_set(settings, "gtk-application-prefer-dark-theme", theme == "dark", nullptr);
}

}  // namespace

Shell::Impl::~Impl() {
  instance.reset();
  if (composited_handler) g_signal_handler_disconnect(gdk_screen_get_default(), composited_handler);
  if (held_pages_limit) g_source_remove(held_pages_limit);
  for (const auto& label : std::vector<std::string>(order)) {
    if (WindowSlot* s = find(label)) {
      s->closing = true;
      gtk_widget_destroy(s->window);
    }
  }
  early_view.reset();
  first_view.reset();
  context.reset();
  if (runtime) runtime->shutdown();
}

void Shell::Impl::apply_size(WindowSlot& s, int width, int height) {
  // A window that the user cannot resize is as big as its content asks for, so the view
  // carries the size; otherwise the window's own size is set.
  if (!s.config.resizable) gtk_widget_set_size_request(GTK_WIDGET(s.view), width, height);
  gtk_window_resize(GTK_WINDOW(s.window), width, height);
}

std::string Shell::Impl::stored_theme() {
  auto stored = stores->get_untouched("settings.json", "settings");
  std::string pref = "system";
  if (stored && *stored && (*stored)->is_object()) pref = (*stored)->value("theme", pref);
  if (pref == "light" || pref == "dark") return pref;
  return system_theme();
}

void Shell::Impl::paint_background(WindowSlot& s) {
  const GdkRGBA colour = s.see_through ? kClear : theme_background(theme);
  webkit_web_view_set_background_color(s.view, &colour);
}

void Shell::Impl::set_see_through(WindowSlot& s, bool on) {
  GdkScreen* screen = gtk_widget_get_screen(s.window);
  GdkVisual* visual = on ? gdk_screen_get_rgba_visual(screen) : nullptr;
  if (visual == nullptr) {
    on = false;
    visual = gdk_screen_get_system_visual(screen);
  }
  s.see_through = on;
  paint_background(s);
  if (gtk_widget_get_visual(s.window) == visual) return;
  if (!gtk_widget_get_realized(s.window)) {
    gtk_widget_set_visual(s.window, visual);
    return;
  }
  // An X window keeps the visual it was made with: make it again, where and as it was.
  const bool shown = gtk_widget_get_visible(s.window);
  int x = 0, y = 0;
  gtk_window_get_position(GTK_WINDOW(s.window), &x, &y);
  if (shown) gtk_widget_hide(s.window);
  gtk_widget_unrealize(s.window);
  gtk_widget_set_visual(s.window, visual);
  gtk_widget_realize(s.window);
  if (GdkWindow* g = gtk_widget_get_window(s.window); g && s.click_through)
    apply_input_shape(g, true);
  gtk_window_move(GTK_WINDOW(s.window), x, y);
  if (shown) gtk_widget_show(s.window);
}

namespace {

// What a reveal's timer and answers carry: the window by label (it may be gone by then) and the
// round they belong to.
struct RevealTicket {
  Shell::Impl* shell;
  std::string label;
  uint64_t round;
  int frames = 0;
};

void free_reveal_ticket(gpointer data) { delete static_cast<RevealTicket*>(data); }

gboolean reveal_limit_passed(gpointer data) {
  auto* ticket = static_cast<RevealTicket*>(data);
  if (WindowSlot* s = ticket->shell->find(ticket->label)) {
    s->reveal_limit = 0;
    diagnostic("the window " + ticket->label + " is shown before its view has drawn");
    ticket->shell->end_reveal(*s, ticket->round);
  }
  return G_SOURCE_REMOVE;
}

// The page has drawn, but its frame may still be on its way to the view: the window is shown
// once the view has painted after that (the frame arrived), or after a few frames of the window
// without it (it had arrived before).
constexpr int kFramesForAnArrivedFrame = 8;

gboolean once_view_painted(GtkWidget*, GdkFrameClock*, gpointer data) {
  auto* ticket = static_cast<RevealTicket*>(data);
  WindowSlot* s = ticket->shell->find(ticket->label);
  if (s == nullptr) return G_SOURCE_REMOVE;
  if (!s->view_drew && ++ticket->frames < kFramesForAnArrivedFrame) return G_SOURCE_CONTINUE;
  ticket->shell->end_reveal(*s, ticket->round);
  return G_SOURCE_REMOVE;
}

gboolean on_view_drawn(GtkWidget*, cairo_t*, gpointer data) {
  static_cast<WindowSlot*>(data)->view_drew = true;
  return FALSE;
}

void on_two_frames(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<RevealTicket> ticket(static_cast<RevealTicket*>(data));
  auto* view = WEBKIT_WEB_VIEW(source);
  GError* error = nullptr;
  if (JSCValue* value = webkit_web_view_call_async_javascript_function_finish(view, result, &error))
    g_object_unref(value);
  const glib::GErrorPtr failed(error);
  WindowSlot* s = ticket->shell->find(ticket->label);
  if (s == nullptr || s->view != view || !s->reveal.pending()) return;
  // A page that went away or cannot answer shows as it is.
  if (failed) {
    ticket->shell->end_reveal(*s, ticket->round);
    return;
  }
  s->view_drew = false;
  gtk_widget_add_tick_callback(s->window, once_view_painted, ticket.release(), free_reveal_ticket);
}

}  // namespace

void Shell::Impl::begin_reveal(WindowSlot& s) {
  // Without a compositor a window cannot be mapped unseen: it shows at once.
  if (!composited || !reveals_when_drawn(s.label)) return;
  const uint64_t round = ++reveal_rounds;
  s.reveal.begin(round);
  // Unseen before it is mapped, its frame too.
  gtk_widget_realize(s.window);
  gtk_widget_set_opacity(s.window, s.reveal.opacity());
  if (s.reveal_limit) g_source_remove(s.reveal_limit);
  s.reveal_limit = g_timeout_add_full(G_PRIORITY_DEFAULT, kRevealLimitMs, reveal_limit_passed,
                                      new RevealTicket{this, s.label, round}, free_reveal_ticket);
}

// Asked once the window is mapped: a hidden page draws no frames.
void Shell::Impl::await_drawing(WindowSlot& s) {
  webkit_web_view_call_async_javascript_function(s.view, kTwoFramesScript, -1, nullptr,
                                                 kRevealWorld, nullptr, nullptr, on_two_frames,
                                                 new RevealTicket{this, s.label, reveal_rounds});
}

void Shell::Impl::end_reveal(WindowSlot& s, uint64_t round) {
  if (!s.reveal.end(round)) return;
  if (s.reveal_limit) g_source_remove(std::exchange(s.reveal_limit, 0));
  gtk_widget_set_opacity(s.window, s.reveal.opacity());
}

void Shell::Impl::cancel_reveal(WindowSlot& s) {
  if (!s.reveal.cancel()) return;
  if (s.reveal_limit) g_source_remove(std::exchange(s.reveal_limit, 0));
  gtk_widget_set_opacity(s.window, s.reveal.opacity());
}

void Shell::Impl::on_composited_changed() {
  const bool now = gdk_screen_is_composited(gdk_screen_get_default());
  if (now == composited) return;
  composited = now;
  diagnostic(now ? "a compositor is running: transparent windows see through"
                 : "no compositor any more: transparent windows are opaque");
  for (const auto& label : labels()) {
    WindowSlot* s = find(label);
    if (s->config.transparent) set_see_through(*s, now);
  }
}

// A quick panel's first show would cost up to a second: a software GL renderer builds the shaders
// for what the view first paints and composites (the bar's blur and shadow in its appear
// animation), and builds them again for any other way of drawing it. Each panel is shown once as
// soon as its page has loaded, with no opacity, taking neither clicks nor the focus, while its
// page plays its content's coming and going unseen; a real show (or a hide) on the way ends it.
void Shell::Impl::prime(WindowSlot& s) {
  if (s.primed || gtk_widget_get_visible(s.window)) return;
  s.primed = true;
  s.priming = true;
  s.prime_draws = 0;
  s.prime_ticks = 0;
  GtkWindow* w = GTK_WINDOW(s.window);
  s.prime_accept_focus = gtk_window_get_accept_focus(w);
  s.prime_focus_on_map = gtk_window_get_focus_on_map(w);
  gtk_window_get_position(w, &s.prime_x, &s.prime_y);
  gtk_window_set_accept_focus(w, FALSE);
  gtk_window_set_focus_on_map(w, FALSE);
  gtk_widget_set_opacity(s.window, 0);
  // Out of the screen as well as see-through: a window manager may frame the panel where it
  // stands, and an unseen frame there would take the clicks meant for what lies below. (Without a
  // compositor the view may not draw at all out there.)
  s.prime_moved = true;
  {
    int width = 0, height = 0;
    gtk_window_get_size(w, &width, &height);
    GdkDisplay* display = gtk_widget_get_display(s.window);
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    if (monitor == nullptr) monitor = gdk_display_get_monitor(display, 0);
    GdkRectangle screen{};
    if (monitor != nullptr) gdk_monitor_get_geometry(monitor, &screen);
    gtk_window_move(w, screen.x - width - 64, screen.y - height - 64);
  }
  gtk_widget_realize(s.window);
  apply_input_shape(gtk_widget_get_window(s.window), true);
  gtk_widget_show(s.window);
  s.prime_check = g_timeout_add(kPrimeCheckMs, check_prime, &s);
  emit_to(s.label, kPrimingEvent, Json{{"on", true}});
}

void Shell::Impl::end_prime(WindowSlot& s, bool shown) {
  s.priming = false;
  if (s.prime_check) g_source_remove(std::exchange(s.prime_check, 0));
  // Back in its place before it is seen: a mapped window would report the place out of the
  // screen until the window manager has answered the move.
  const bool moved = std::exchange(s.prime_moved, false);
  if (!shown || moved) gtk_widget_hide(s.window);
  if (moved) gtk_window_move(GTK_WINDOW(s.window), s.prime_x, s.prime_y);
  GtkWindow* w = GTK_WINDOW(s.window);
  gtk_window_set_accept_focus(w, s.prime_accept_focus);
  gtk_window_set_focus_on_map(w, s.prime_focus_on_map);
  gtk_widget_set_opacity(s.window, 1);
  if (GdkWindow* g = gtk_widget_get_window(s.window)) apply_input_shape(g, s.click_through);
  emit_to(s.label, kPrimingEvent, Json{{"on", false}});
}

// With no place of his own yet, Nello stands in the bottom right corner of the main monitor's work
// area, clear of the dashboard, which opens at the top left.
void Shell::Impl::place_companion_first(WindowSlot& s) {
  constexpr int kMargin = 24;
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return;
  GdkMonitor* m = gdk_display_get_primary_monitor(display);
  if (m == nullptr) m = gdk_display_get_monitor(display, 0);
  if (m == nullptr) return;
  GdkRectangle area;
  gdk_monitor_get_workarea(m, &area);
  int width = 0, height = 0;
  gtk_window_get_size(GTK_WINDOW(s.window), &width, &height);
  gtk_window_move(GTK_WINDOW(s.window), std::max(area.x, area.x + area.width - width - kMargin),
                  std::max(area.y, area.y + area.height - height - kMargin));
}

void Shell::Impl::restore_state(WindowSlot& s) {
  if (!window_state_managed(s.label)) return;
  auto it = saved_states.find(s.label);
  if (it == saved_states.end()) {
    if (s.label == "companion") place_companion_first(s);
    return;
  }
  const WindowStateRecord& r = it->second;
  std::vector<ScreenArea> monitors;
  if (GdkDisplay* display = gdk_display_get_default()) {
    for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
      GdkRectangle geo;
      gdk_monitor_get_geometry(gdk_display_get_monitor(display, i), &geo);
      monitors.push_back({geo.x, geo.y, geo.width, geo.height});
    }
  }
  // A size no monitor can show, or below the window's minimum, keeps the default size.
  if (saved_size_fits(r, static_cast<int>(s.config.min_width.value_or(0)),
                      static_cast<int>(s.config.min_height.value_or(0)), monitors)) {
    apply_size(s, r.width, r.height);
  }
  // A position off every monitor (a monitor was unplugged) is left to the window manager.
  if (saved_place_visible(r, monitors)) gtk_window_move(GTK_WINDOW(s.window), r.x, r.y);
  if (s.config.decorations != r.decorated)
    gtk_window_set_decorated(GTK_WINDOW(s.window), r.decorated);
  if (r.maximized) gtk_window_maximize(GTK_WINDOW(s.window));
  if (r.fullscreen) gtk_window_fullscreen(GTK_WINDOW(s.window));
}

Result<std::pair<fs::path, std::string>> Shell::Impl::collect_window_state(uint32_t flags) {
  const fs::path dir = TRY(data_dir());
  WindowStates states = read_window_states(dir / kWindowStateFile);
  for (const auto& label : labels()) {
    WindowSlot* s = find(label);
    // A window never shown has no place of its own yet; keep what was saved for it.
    if (!window_state_managed(label) || !s->mapped_once) continue;
    WindowStateRecord now;
    GdkWindow* g = gtk_widget_get_window(s->window);
    const GdkWindowState st = g ? gdk_window_get_state(g) : GdkWindowState(0);
    now.maximized = (st & GDK_WINDOW_STATE_MAXIMIZED) != 0;
    now.fullscreen = (st & GDK_WINDOW_STATE_FULLSCREEN) != 0;
    now.decorated = gtk_window_get_decorated(GTK_WINDOW(s->window));
    now.visible = gtk_widget_get_visible(s->window);
    gtk_window_get_size(GTK_WINDOW(s->window), &now.width, &now.height);
    gtk_window_get_position(GTK_WINDOW(s->window), &now.x, &now.y);
    auto saved = states.find(label);
    const WindowStateRecord r =
        merge_window_state(saved == states.end() ? nullptr : &saved->second, now, flags);
    states[label] = r;
  }
  return std::make_pair(dir / kWindowStateFile, serialize_window_states(states));
}

Result<> Shell::Impl::save_window_state(uint32_t flags) {
  if (main.is_current()) {
    auto [path, text] = TRY(collect_window_state(flags));
    return write_file_atomically(path, text);
  }
  // The geometry is read on the main thread; the file is written here.
  auto promise = std::make_shared<std::promise<Result<std::pair<fs::path, std::string>>>>();
  auto future = promise->get_future();
  main.post([this, flags, promise] { promise->set_value(collect_window_state(flags)); });
  if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    return fail("the main thread did not answer");
  }
  Result<std::pair<fs::path, std::string>> collected = fail(std::string(kMainChannelClosed));
  try {
    collected = future.get();
  } catch (const std::future_error&) {
    return fail(std::string(kMainChannelClosed));
  }
  if (!collected) return std::unexpected(collected.error());
  return write_file_atomically(collected->first, collected->second);
}

namespace {

// ---- the window's signals: each gets its slot, and the slot its shell

// The window paints itself: clear where it is see-through, else the theme's background, which is
// what shows until the view's first frame (the toolkit's own would flash light).
gboolean on_draw(GtkWidget*, cairo_t* cr, gpointer data) {
  auto* s = static_cast<WindowSlot*>(data);
  const GdkRGBA c = s->see_through ? kClear : theme_background(s->shell->theme);
  cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  return FALSE;
}

void on_map(GtkWidget*, gpointer data) {
  auto* s = static_cast<WindowSlot*>(data);
  s->mapped_once = true;
  // A window shown before its turn loads at once.
  s->shell->load_held_page(*s);
}

gboolean release_held_pages_now(gpointer data) {
  auto* impl = static_cast<Shell::Impl*>(data);
  impl->held_pages_limit = 0;
  impl->release_held_pages();
  return G_SOURCE_REMOVE;
}

// The first draw of Nello's view once his window is shown is his first frame: the held pages
// load as soon as it is done.
gboolean on_first_page_drawn(GtkWidget* view, cairo_t*, gpointer data) {
  auto* s = static_cast<WindowSlot*>(data);
  if (!s->mapped_once) return FALSE;
  g_signal_handlers_disconnect_by_func(view, reinterpret_cast<gpointer>(on_first_page_drawn), data);
  Shell::Impl* impl = s->shell;
  if (impl->holding_pages) {
    if (impl->held_pages_limit) g_source_remove(impl->held_pages_limit);
    impl->held_pages_limit = g_idle_add_full(G_PRIORITY_LOW, release_held_pages_now, impl, nullptr);
  }
  return FALSE;
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* s = static_cast<WindowSlot*>(data);
  Shell::Impl* shell = s->shell;
  WindowEvent ev{WindowEvent::Kind::kCloseRequested};
  if (shell->window_event_handler) shell->window_event_handler(s->label, ev);
  if (ev.prevent_close) return TRUE;
  if (s->page_handles_close && is_app_uri(webkit_web_view_get_uri(s->view))) {
    shell->emit_to(s->label, kCloseRequestedEvent, nullptr);
    return TRUE;
  }
  return FALSE;
}

void tell_focus(WindowSlot* s, WindowEvent::Kind kind, std::string_view page_event) {
  Shell::Impl* shell = s->shell;
  WindowEvent ev{kind};
  if (shell->window_event_handler) shell->window_event_handler(s->label, ev);
  shell->emit_to(s->label, page_event, nullptr);
}

gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
  tell_focus(static_cast<WindowSlot*>(data), WindowEvent::Kind::kFocused, kFocusInEvent);
  return FALSE;
}

gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer data) {
  tell_focus(static_cast<WindowSlot*>(data), WindowEvent::Kind::kUnfocused, kFocusOutEvent);
  return FALSE;
}

// A window's page follows where its window is, in physical pixels.
gboolean on_configure(GtkWidget* w, GdkEvent*, gpointer data) {
  auto* s = static_cast<WindowSlot*>(data);
  int x = 0, y = 0;
  gtk_window_get_position(GTK_WINDOW(w), &x, &y);
  const int scale = gtk_widget_get_scale_factor(w);
  const Point at{x * scale, y * scale};
  if (s->last_position != at) {
    s->last_position = at;
    s->shell->emit_to(s->label, kMovedEvent, Json{{"x", at.x}, {"y", at.y}});
  }
  return FALSE;
}

void on_scale_changed(GObject* w, GParamSpec*, gpointer data) {
  auto* s = static_cast<WindowSlot*>(data);
  s->shell->emit_to(s->label, kScaleChangedEvent,
                    Json{{"scaleFactor", gtk_widget_get_scale_factor(GTK_WIDGET(w))}});
}

void on_window_destroyed(GtkWidget*, gpointer data) {
  auto* s = static_cast<WindowSlot*>(data);
  s->shell->on_destroyed(s);
}

// ---- the view's signals

gboolean on_bridge_message(WebKitUserContentManager*, JSCValue* value,
                           WebKitScriptMessageReply* reply, gpointer data) {
  auto* s = static_cast<WindowSlot*>(data);
  s->shell->on_message(s, value, reply);
  return TRUE;
}

// A page reading the clipboard (the async clipboard API) asks first: only our own pages in
// windows granted it may.
gboolean on_permission_request(WebKitWebView* v, WebKitPermissionRequest* request, gpointer data) {
  if (!WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request)) return FALSE;
  auto* s = static_cast<WindowSlot*>(data);
  if (is_app_uri(webkit_web_view_get_uri(v)) &&
      s->shell->permissions.allows("clipboard.readText", s->label)) {
    webkit_permission_request_allow(request);
  } else {
    webkit_permission_request_deny(request);
  }
  return TRUE;
}

GtkWidget* refuse_new_view(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

void on_view_close(WebKitWebView*, gpointer data) {
  gtk_widget_destroy(static_cast<WindowSlot*>(data)->window);
}

void on_web_process_terminated(WebKitWebView* v, WebKitWebProcessTerminationReason, gpointer data) {
  // Every view shares the one web process: reload all of them once.
  Shell::Impl* shell = static_cast<WindowSlot*>(data)->shell;
  if (v != shell->first_view.get()) return;
  diagnostic("the web process ended; reloading every window");
  for (const auto& [_, other] : shell->slots) webkit_web_view_reload(other->view);
}

// A page that loads anew (a reload after the web process ended) has not taken over yet: until it
// does, a close request closes the window as usual.
void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* s = static_cast<WindowSlot*>(data);
  if (event == WEBKIT_LOAD_STARTED) s->page_handles_close = false;
  if (event == WEBKIT_LOAD_COMMITTED) s->shell->delivered_keys->on_page_started(s->label);
  if (event == WEBKIT_LOAD_FINISHED && is_panel_page(s->label)) s->shell->prime(*s);
}

gboolean on_primed_view_drawn(GtkWidget*, cairo_t*, gpointer data) {
  auto* s = static_cast<WindowSlot*>(data);
  if (s->priming) ++s->prime_draws;
  return FALSE;
}

struct PrimeTicket {
  Shell::Impl* shell;
  std::string label;
};

void on_prime_played(GObject* source, GAsyncResult* result, gpointer data) {
  const std::unique_ptr<PrimeTicket> ticket(static_cast<PrimeTicket*>(data));
  auto* view = WEBKIT_WEB_VIEW(source);
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(view, result, &error);
  const glib::GErrorPtr failed(error);
  const bool played = value != nullptr && jsc_value_to_boolean(value);
  if (value != nullptr) g_object_unref(value);
  WindowSlot* s = ticket->shell->find(ticket->label);
  if (s == nullptr || s->view != view) return;
  s->prime_asking = false;
  // A page that cannot answer is left to the time limit.
  if (played && s->priming) ticket->shell->end_prime(*s, false);
}

gboolean check_prime(gpointer data) {
  auto* s = static_cast<WindowSlot*>(data);
  const guint took = ++s->prime_ticks * kPrimeCheckMs;
  // The page may still be subscribing as its load ends: it is told until the view has drawn.
  if (s->prime_draws < kPrimeDraws) s->shell->emit_to(s->label, kPrimingEvent, Json{{"on", true}});
  if (took >= kPrimeLimitMs) {
    s->prime_check = 0;
    s->shell->end_prime(*s, false);
    return G_SOURCE_REMOVE;
  }
  if (s->prime_draws >= kPrimeDraws && took >= kPrimeShortestMs && !s->prime_asking) {
    s->prime_asking = true;
    webkit_web_view_call_async_javascript_function(s->view, kPrimePlayedScript, -1, nullptr,
                                                   kRevealWorld, nullptr, nullptr, on_prime_played,
                                                   new PrimeTicket{s->shell, s->label});
  }
  return G_SOURCE_CONTINUE;
}

// Nothing dragged in from another program (files above all) reaches a page: pages of the app never
// read local files. Drags that start in one of our own pages stay, so a page can use HTML drag and
// drop. The handlers run before the web view's own and stop the signal.
gboolean refuse_foreign_drag(GtkWidget*, GdkDragContext* context, gint, gint, guint time) {
  if (gtk_drag_get_source_widget(context) != nullptr) return FALSE;
  gdk_drag_status(context, static_cast<GdkDragAction>(0), time);
  return TRUE;
}

gboolean refuse_foreign_drop(GtkWidget*, GdkDragContext* context, gint, gint, guint time) {
  if (gtk_drag_get_source_widget(context) != nullptr) return FALSE;
  gtk_drag_finish(context, FALSE, FALSE, time);
  return TRUE;
}

// A window's page is one of the app's own, under the app's scheme.
Result<std::string> page_url(std::string url) {
  if (url.find("://") != std::string::npos || url.starts_with("//")) {
    return fail("window url must name a page of the app: " + url);
  }
  while (url.starts_with("/")) url.erase(0, 1);
  return std::string(kPagePrefix) + url;
}

}  // namespace

Result<> Shell::Impl::create_window(WindowConfig config, bool hold_page) {
  if (find(config.label)) return fail("window exists");
  const std::string url = TRY(page_url(config.url));

  auto slot = std::make_unique<WindowSlot>();
  WindowSlot* s = slot.get();
  s->shell = this;
  s->label = config.label;
  s->config = std::move(config);
  s->window = make_toplevel(s->config);
  s->view = make_view(*s);
  connect_signals(*s);
  slots.emplace(s->label, std::move(slot));
  order.push_back(s->label);
  load(*s, url, hold_page);
  return {};
}

// The window itself, still hidden and empty, at its default size.
GtkWidget* Shell::Impl::make_toplevel(const WindowConfig& config) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* w = GTK_WINDOW(window);
  gtk_window_set_title(w, config.title.c_str());
  gtk_window_set_decorated(w, config.decorations);
  gtk_window_set_resizable(w, config.resizable);
  gtk_window_set_keep_above(w, config.always_on_top);
  gtk_window_set_skip_taskbar_hint(w, config.skip_taskbar);
  gtk_window_set_skip_pager_hint(w, config.skip_taskbar);
  gtk_window_set_focus_on_map(w, config.focus);
  gtk_window_set_accept_focus(w, config.focusable);
  gtk_window_set_role(w, config.label.c_str());
  if (config.center) gtk_window_set_position(w, GTK_WIN_POS_CENTER);
  gtk_widget_set_app_paintable(window, TRUE);
  if (config.min_width || config.min_height) {
    GdkGeometry geo{};
    geo.min_width = static_cast<int>(config.min_width.value_or(1));
    geo.min_height = static_cast<int>(config.min_height.value_or(1));
    gtk_window_set_geometry_hints(w, nullptr, &geo, GDK_HINT_MIN_SIZE);
  }
  gtk_window_set_default_size(w, static_cast<int>(config.width + 0.5),
                              static_cast<int>(config.height + 0.5));
  return window;
}

// A page's view with its bridge, not yet in a window; the first one also starts the web
// process that every later view shares.
WebKitWebView* Shell::Impl::new_view(const std::string& label) {
  const GObjectPtr<WebKitUserContentManager> manager(webkit_user_content_manager_new());
  const gchar* allow[] = {"quillet://*/*", nullptr};
  const std::string script_text = bridge_script(label);
  const Handle<WebKitUserScript, webkit_user_script_unref> script(
      webkit_user_script_new(script_text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr));
  webkit_user_content_manager_add_script(manager.get(), script.get());
  // No page of the app runs in the view before `make_view` hears its messages.
  webkit_user_content_manager_register_script_message_handler_with_reply(manager.get(),
                                                                         kHandlerName, nullptr);

#ifdef QUILLET_DEBUG_BUILD
  const gboolean devtools = TRUE;
#else
  const gboolean devtools = FALSE;
#endif
  const GObjectPtr<WebKitSettings> settings(
      webkit_settings_new_with_settings("enable-developer-extras", devtools, "enable-javascript",
                                        TRUE, "javascript-can-open-windows-automatically", FALSE,
                                        "enable-back-forward-navigation-gestures", FALSE, nullptr));
  // Every view composites, Nello's too: painting without compositing lays each update of a
  // see-through page over what it drew before, so his old poses stayed on screen behind him.
  WebKitWebView* view;
  if (first_view == nullptr) {
    view = WEBKIT_WEB_VIEW(g_object_new(
        WEBKIT_TYPE_WEB_VIEW, "web-context", context.get(), "user-content-manager", manager.get(),
        "settings", settings.get(), "is-controlled-by-automation", automation, nullptr));
    first_view = glib::ref_object(view);
  } else {
    // A related view takes the automation flag of the first one.
    view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", first_view.get(),
                                        "user-content-manager", manager.get(), "settings",
                                        settings.get(), nullptr));
  }
  return view;
}

// The web process takes longer to start than everything else before the first page: the view of
// the first start window is made at once and loads a blank page, which starts it while the
// database opens and the windows are made. Its window takes the view over; the page that
// follows stays in the same process.
void Shell::Impl::start_web_process() {
  for (const WindowConfig& c : manifest.windows) {
    if (!c.create) continue;
    early_label = c.label;
    early_view.reset(WEBKIT_WEB_VIEW(g_object_ref_sink(new_view(c.label))));
    webkit_web_view_load_uri(early_view.get(), kBlankPage);
    return;
  }
}

// The slot's web view with the page bridge, in its window and shown; painted as the window is.
WebKitWebView* Shell::Impl::make_view(WindowSlot& s) {
  WebKitWebView* view = nullptr;
  if (early_view && early_label == s.label) {
    view = early_view.get();
    s.blank_start = true;
  } else {
    view = new_view(s.label);
  }
  g_signal_connect(webkit_web_view_get_user_content_manager(view),
                   "script-message-with-reply-received::quillet", G_CALLBACK(on_bridge_message),
                   &s);
  s.view = view;
  set_see_through(s, s.config.transparent && composited);
  gtk_container_add(GTK_CONTAINER(s.window), GTK_WIDGET(view));
  gtk_widget_show(GTK_WIDGET(view));
  if (view == early_view.get()) early_view.reset();
  return view;
}

void Shell::Impl::connect_signals(WindowSlot& s) {
  GtkWidget* window = s.window;
  g_signal_connect(window, "draw", G_CALLBACK(on_draw), &s);
  g_signal_connect(window, "map", G_CALLBACK(on_map), &s);
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), &s);
  g_signal_connect(window, "focus-in-event", G_CALLBACK(on_focus_in), &s);
  g_signal_connect(window, "focus-out-event", G_CALLBACK(on_focus_out), &s);
  g_signal_connect(window, "configure-event", G_CALLBACK(on_configure), &s);
  g_signal_connect(window, "notify::scale-factor", G_CALLBACK(on_scale_changed), &s);
  g_signal_connect(window, "destroy", G_CALLBACK(on_window_destroyed), &s);

  WebKitWebView* view = s.view;
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), &s);
  g_signal_connect(view, "permission-request", G_CALLBACK(on_permission_request), &s);
  g_signal_connect(view, "create", G_CALLBACK(refuse_new_view), &s);
  g_signal_connect(view, "close", G_CALLBACK(on_view_close), &s);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), &s);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), &s);
  g_signal_connect(view, "drag-motion", G_CALLBACK(refuse_foreign_drag), &s);
  g_signal_connect(view, "drag-drop", G_CALLBACK(refuse_foreign_drop), &s);
  g_signal_connect_after(view, "draw", G_CALLBACK(on_view_drawn), &s);
  count_delivered_keys(view, delivered_keys, s.label);
  if (s.label == kFirstPage)
    g_signal_connect_after(view, "draw", G_CALLBACK(on_first_page_drawn), &s);
  if (is_panel_page(s.label))
    g_signal_connect_after(view, "draw", G_CALLBACK(on_primed_view_drawn), &s);
}

// Sized and placed (as saved, when it was), its page loading, and shown when it is to be.
void Shell::Impl::load(WindowSlot& s, const std::string& url, bool hold_page) {
  const WindowConfig& config = s.config;
  apply_size(s, static_cast<int>(config.width + 0.5), static_cast<int>(config.height + 0.5));
  if (config.x && config.y) gtk_window_move(GTK_WINDOW(s.window), *config.x, *config.y);
  restore_state(s);
  if (hold_page && !config.visible) {
    s.held_url = url;
  } else {
    webkit_web_view_load_uri(s.view, url.c_str());
  }
  if (config.visible) {
    gtk_widget_show(s.window);
    if (config.focus) gtk_window_present(GTK_WINDOW(s.window));
  }
}

void Shell::Impl::load_held_page(WindowSlot& s) {
  if (s.held_url.empty()) return;
  const std::string url = std::exchange(s.held_url, {});
  webkit_web_view_load_uri(s.view, url.c_str());
}

void Shell::Impl::release_held_pages() {
  if (!holding_pages) return;
  holding_pages = false;
  if (held_pages_limit) g_source_remove(std::exchange(held_pages_limit, 0));
  for (const auto& label : labels()) load_held_page(*find(label));
}

void Shell::Impl::on_destroyed(WindowSlot* slot) {
  const std::string label = slot->label;
  const bool closing = slot->closing;
  auto it = slots.find(label);
  if (it == slots.end() || it->second.get() != slot) return;
  std::erase(order, label);
  delivered_keys->forget(label);
  std::unique_ptr<WindowSlot> keep = std::move(it->second);
  slots.erase(it);
  if (keep->reveal_limit) g_source_remove(keep->reveal_limit);
  if (keep->prime_check) g_source_remove(std::exchange(keep->prime_check, 0));
  // The view and its content manager can outlive the window by a reference held elsewhere; none
  // of their handlers may reach the slot once it is gone.
  g_signal_handlers_disconnect_by_data(keep->window, keep.get());
  g_signal_handlers_disconnect_by_data(keep->view, keep.get());
  g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(keep->view),
                                       keep.get());
  if (keep->view == first_view.get()) {
    // Later views relate to a live view, so they keep sharing its web process.
    first_view.reset();
    for (const auto& other : order) {
      first_view = glib::ref_object(find(other)->view);
      break;
    }
  }
  if (!closing && window_event_handler) {
    WindowEvent ev{WindowEvent::Kind::kDestroyed};
    window_event_handler(label, ev);
  }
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
      reply_envelope(reply, ctx, run_shell_op(ops, msg.name, label, *msg.body));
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

// ---------------------------------------------------------------------------------------------

namespace {

// The driver's first browsing context is an existing window: the views are already
// automation-controlled.
WebKitWebView* automation_view(WebKitAutomationSession*, gpointer data) {
  auto* impl = static_cast<Shell::Impl*>(data);
  for (const auto& label : impl->labels()) return impl->find(label)->view;
  return nullptr;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* impl = static_cast<Shell::Impl*>(data);
  const Handle<WebKitApplicationInfo, webkit_application_info_unref> info(
      webkit_application_info_new());
  webkit_application_info_set_name(info.get(), impl->manifest.product_name.c_str());
  webkit_application_info_set_version(info.get(), 1, 0, 0);
  webkit_automation_session_set_application_info(session, info.get());
  g_signal_connect(session, "create-web-view", G_CALLBACK(automation_view), impl);
}

}  // namespace

namespace {

// Every window, dialogs included, carries the set, so the window manager, task bar and switcher
// each take the size they draw at instead of scaling one image. Up to 128 px: with the 256 px
// image the window property would outgrow an X request, and GDK would drop it.
constexpr int kLargestWindowIcon = 128;

void use_icon_set_for_every_window(const std::vector<IconImage>& set) {
  std::vector<GObjectPtr<GdkPixbuf>> images;
  GList* list = nullptr;
  for (const IconImage& image : set) {
    if (image.size > kLargestWindowIcon) continue;
    GObjectPtr<GdkPixbuf> pixbuf = icon_pixbuf(image);
    if (pixbuf == nullptr) {
      diagnostic("the " + std::to_string(image.size) + " px app icon does not decode");
      continue;
    }
    list = g_list_append(list, pixbuf.get());
    images.push_back(std::move(pixbuf));
  }
  gtk_window_set_default_icon_list(list);
  g_list_free(list);
}

}  // namespace

Result<std::unique_ptr<Shell>> Shell::create(Manifest manifest,
                                             std::vector<std::string> arguments) {
  auto permissions = TRY(PermissionTable::resolve(manifest.grants));

  const Handle<char, ::free> cwd(::getcwd(nullptr, 0));
  Handover mine{std::move(arguments), cwd ? cwd.get() : ""};
  auto claim = SingleInstance::claim(SingleInstance::default_dir(manifest.identifier), mine);
  if (!claim) return std::unexpected(claim.error());
  if (std::holds_alternative<SingleInstance::HandedOver>(*claim)) return std::unique_ptr<Shell>();

  // Positions, the foreground query and the cursor need X11.
  gdk_set_allowed_backends("x11");
  if (!gtk_init_check(nullptr, nullptr)) return fail("cannot open the display");
  g_set_prgname("quillet");
  g_set_application_name(manifest.product_name.c_str());
  use_icon_set_for_every_window(builtin_icon_set());

  auto impl = std::make_unique<Impl>(std::move(manifest), std::move(permissions));
  Impl* p = impl.get();
  p->instance = std::move(std::get<0>(*claim));

  const char* automation = std::getenv("QUILLET_AUTOMATION");
  p->automation = automation != nullptr && std::string_view(automation) == "1";
  p->composited = gdk_screen_is_composited(gdk_screen_get_default());
  // A compositor may start after us (launch at login) or stop: the transparent windows follow.
  p->composited_handler = g_signal_connect(gdk_screen_get_default(), "composited-changed",
                                           G_CALLBACK(+[](GdkScreen*, gpointer data) {
                                             static_cast<Impl*>(data)->on_composited_changed();
                                           }),
                                           p);

  const std::string data = (data_home() / p->manifest.identifier / "webview").string();
  const std::string cache = (cache_home() / p->manifest.identifier / "webview").string();
  const GObjectPtr<WebKitWebsiteDataManager> data_manager(webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr));
  p->context.reset(webkit_web_context_new_with_website_data_manager(data_manager.get()));
  WebKitWebContext* context = p->context.get();
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  // The pages' "system language" is the desktop's list (LANGUAGE first), not the locale alone.
  if (const auto tags = desktop_language_tags(); !tags.empty()) {
    std::vector<const gchar*> list;
    for (const auto& t : tags) list.push_back(t.c_str());
    list.push_back(nullptr);
    webkit_web_context_set_preferred_languages(context, list.data());
  }
  webkit_web_context_register_uri_scheme(context, kScheme, on_scheme_request, p, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
  if (p->automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), p);
  }
  p->start_web_process();

  p->runtime = std::make_unique<rt::Runtime>();
  p->stores = std::make_unique<StoreFiles>([p] { return p->data_dir(); });
  p->toasts = std::make_unique<DbusNotifications>(p->manifest.product_name, p->main);
  fs::path icon_dir = SingleInstance::default_dir(p->manifest.identifier) / "icons";
  p->tray = std::make_unique<IndicatorTray>(builtin_icon_set(), builtin_icon_svg(), icon_dir);

  std::unique_ptr<Shell> shell(new Shell(std::move(impl)));
  p->owner = shell.get();
  p->ops.app = shell.get();
  p->ops.permissions = &p->permissions;
  p->ops.opener_allow = p->manifest.opener_allow;
  p->ops.opener_deny = p->manifest.opener_deny;
  p->ops.create_window = [p](WindowConfig c) { return p->create_window(std::move(c)); };
  p->ops.open_url = [](std::string_view url) { return open_url_with_desktop(url); };
  p->ops.intercept_close = [p](std::string_view label, bool on) -> Result<> {
    WindowSlot* s = TRY(p->need(label));
    s->page_handles_close = on;
    return {};
  };
  p->ops.watch_pointer_motion = [p](std::string_view label) -> Result<> {
    if (!p->pointer_watch) {
      p->pointer_watch =
          std::make_unique<PointerWatch>(platform::make_x11_pointer_motion_watch(), *p, p->main);
    }
    return p->pointer_watch->arm(label);
  };
  p->ops.delivered_keys = p->delivered_keys;
  p->ops.system_theme = system_theme;
  p->ops.system_locale = system_locale;

  if (auto dir = p->data_dir()) p->saved_states = read_window_states(*dir / kWindowStateFile);
  p->theme = p->stored_theme();
  set_toolkit_theme(p->theme);

  // Read off the main thread: a silent or slow client holds up no window.
  auto listening = p->instance->start_listening([p](Handover h) {
    p->main.post([p, h = std::move(h)]() mutable {
      if (p->second_instance_handler)
        p->second_instance_handler(std::move(h.arguments), std::move(h.working_dir));
    });
  });
  if (!listening) diagnostic("a second start cannot be heard: " + listening.error().message);
  return shell;
}

Shell::Shell(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
Shell::~Shell() = default;

void Shell::set_invoke_handler(InvokeHandler handler) {
  m_impl->invoke_handler = std::move(handler);
}
void Shell::set_setup_hook(SetupHook hook) { m_impl->setup_hook = std::move(hook); }
void Shell::set_window_event_handler(WindowEventHandler handler) {
  m_impl->window_event_handler = std::move(handler);
}
void Shell::set_second_instance_handler(SecondInstanceHandler handler) {
  m_impl->second_instance_handler = std::move(handler);
}
void Shell::set_termination_handler(std::function<void()> handler) {
  m_impl->termination_handler = std::move(handler);
}
void Shell::reserve_store_file(std::string name) {
  m_impl->ops.reserved_store_files.push_back(std::move(name));
}

int Shell::run() {
  Impl* p = m_impl.get();
  // A session that ends (logout, shutdown) sends SIGTERM: the handler leaves through the
  // program's own exit, and hears a second signal too.
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    g_unix_signal_add(
        sig,
        [](gpointer data) -> gboolean {
          auto* shell = static_cast<Shell*>(data);
          if (shell->m_impl->termination_handler) {
            shell->m_impl->termination_handler();
          } else {
            shell->exit(0);
          }
          return G_SOURCE_CONTINUE;
        },
        this);
  }
  // The loop's ready notification: the manifest's windows, hidden, in order (Nello's page loading
  // first); then setup.
  p->main.post([this, p] {
    p->holding_pages = std::ranges::any_of(p->manifest.windows, [](const WindowConfig& c) {
      return c.create && c.label == kFirstPage;
    });
    for (const WindowConfig& c : p->manifest.windows) {
      if (!c.create) continue;
      if (auto r = p->create_window(c, p->holding_pages && c.label != kFirstPage); !r) {
        diagnostic("cannot create the window " + c.label + ": " + r.error().message);
        exit(1);
        return;
      }
    }
    if (p->holding_pages) {
      p->held_pages_limit = g_timeout_add(kHeldPagesLimitMs, release_held_pages_now, p);
    }
    if (p->setup_hook) {
      if (auto r = p->setup_hook(*this); !r) {
        diagnostic("setup failed: " + r.error().message);
        exit(1);
      }
    }
  });
  gtk_main();
  return p->exit_status;
}

void Shell::exit(int status) {
  Impl* p = m_impl.get();
  auto finish = [p, status] {
    if (p->quitting) return;
    p->quitting = true;
    p->exit_status = status;
    // The services' exit work: window state once more (failure ignored), then the stores.
    if (auto r = p->save_window_state(kWindowStateMask); !r)
      diagnostic("window state not saved: " + r.error().message);
    if (auto r = p->stores->save_all(); !r)
      diagnostic("store files not saved: " + r.error().message);
    gtk_main_quit();
  };
  if (p->main.is_current()) {
    finish();
  } else {
    p->main.post(finish);
  }
}

const Manifest& Shell::manifest() const { return m_impl->manifest; }
Events& Shell::events() { return *m_impl; }
Windows& Shell::windows() { return *m_impl; }
Stores& Shell::stores() { return *m_impl->stores; }
Notifications& Shell::notifications() { return *m_impl->toasts; }
Tray& Shell::tray() { return *m_impl->tray; }
MainThread& Shell::main_thread() { return m_impl->main; }
rt::Runtime& Shell::runtime() { return *m_impl->runtime; }
SharedState& Shell::state() { return m_impl->shared; }
Result<std::filesystem::path> Shell::app_data_dir() { return m_impl->data_dir(); }
std::string Shell::version() const { return m_impl->manifest.version; }
Result<> Shell::save_window_state(uint32_t flags) { return m_impl->save_window_state(flags); }
std::vector<std::string> Shell::updater_endpoints() const {
  return m_impl->manifest.updater.endpoints;
}
std::string Shell::updater_pubkey() const { return m_impl->manifest.updater.pubkey; }

}  // namespace quillet::shell::gtk
