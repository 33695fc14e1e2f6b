#pragma once

// The shell's private parts, shared by the files that make it up: the window slots, the shell's
// own state (`Shell::Impl`) and the few helpers and signal handlers that more than one file uses.
// shell.cpp builds and runs the shell; window_ops.cpp answers the window services;
// window_make.cpp makes the windows and keeps their state; window_signals.cpp hears their
// signals; unseen.cpp draws them unseen (reveal, priming, held pages); page_channel.cpp carries
// pages' calls, events and requests; desktop_prefs.cpp follows the desktop's theme, language and
// compositor.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/linux/glib_handles.h"
#include "runtime/runtime.h"
#include "shell/assets.h"
#include "shell/delivered_keys.h"
#include "shell/gtk/context_menu.h"
#include "shell/gtk/figure_painter.h"
#include "shell/gtk/full_screen_layer.h"
#include "shell/gtk/input_region.h"
#include "shell/gtk/move_tracking.h"
#include "shell/gtk/ordered_input.h"
#include "shell/gtk/services.h"
#include "shell/gtk/shell.h"
#include "shell/permissions.h"
#include "shell/pointer_watch.h"
#include "shell/resting_figure.h"
#include "shell/reveal.h"
#include "shell/shared_state.h"
#include "shell/shell_ops.h"
#include "shell/single_instance.h"
#include "shell/store_files.h"
#include "shell/window_roles.h"
#include "shell/window_state.h"

namespace quillet::shell::gtk {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using glib::GObjectPtr;
using glib::Handle;

inline constexpr std::string_view kPagePrefix = "quillet://localhost/";
inline constexpr const char* kBlankPage = "about:blank";
// The page whose role is to load first loads alone at start; the other start windows' pages follow
// its first frame, or this long after the loop started.
inline constexpr guint kHeldPagesLimitMs = 4000;
// How long the start waits for Nello's window to draw his resting picture before it goes on to
// the web engine, which holds the loop for a while.
inline constexpr guint kFirstPictureLimitMs = 400;

inline bool is_app_uri(const char* uri) {
  return uri != nullptr && std::string_view(uri).starts_with(kPagePrefix);
}

fs::path data_home();
fs::path cache_home();

GdkRGBA theme_background(std::string_view theme);

inline constexpr GdkRGBA kClear{0, 0, 0, 0};

std::vector<std::string> desktop_language_tags();
std::string system_locale();
void set_toolkit_theme(std::string_view theme);
std::string system_theme();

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
  // Nello's figure, where the shell paints it (see can_paint_figure).
  std::unique_ptr<FigurePainter> figure;
  // His resting picture from the last start, painted from the window's map until his page has
  // shown the window and drawn him (see resting_paint.cpp).
  std::unique_ptr<FigurePainter> resting;
  std::optional<Point> last_position;  // as last told to the page
  // The page answers close requests itself (it saves first, or keeps the window open).
  bool page_handles_close = false;
  // Shown through where a compositor is running (config.transparent), as it is now.
  bool see_through = false;
  bool click_through = false;
  // What its page reported as pressable, once it has.
  std::optional<std::vector<CssRect>> input_rects;
  // Out of the window manager's stacking, over a full-screen game (Nello's window in game mode).
  bool over_full_screen = false;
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

// Whether the slot's resting picture is painted beneath its view (see resting_paint.cpp).
bool resting_beneath(const WindowSlot& s);

struct Shell::Impl final : Events, Windows {
  Shell* owner = nullptr;
  Manifest manifest;
  WindowRoles roles;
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
  // What each window's page was handed of the keyboard.
  std::shared_ptr<DeliveredKeys> delivered_keys = std::make_shared<DeliveredKeys>();
  // Keys and pointer presses reach each page in the order they were made.
  std::unique_ptr<OrderedInput> ordered_input;

  GObjectPtr<WebKitWebContext> context;
  // The view every later one relates to, so that all share one web process.
  GObjectPtr<WebKitWebView> first_view;
  // Made before the loop for the window `early_label`, which takes it over.
  GObjectPtr<WebKitWebView> early_view;
  std::string early_label;
  // Nello's window, made and shown with his resting picture before the web engine starts; its
  // view and page follow when the start windows are made (see show_first_picture).
  std::unique_ptr<WindowSlot> early_slot;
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
  EditMenuLabelSource edit_menu_labels;

  std::mutex listener_mutex;
  uint64_t next_listener = 1;
  std::map<uint64_t, std::pair<std::string, Listener>> listeners;

  int exit_status = 0;
  bool quitting = false;
  WindowStates saved_states;
  RestingFigures resting_figures;
  // Start windows whose pages wait for Nello's first frame.
  bool holding_pages = false;
  guint held_pages_limit = 0;

  Impl(Manifest m, WindowRoles r, PermissionTable p)
      : manifest(std::move(m)), roles(std::move(r)), permissions(std::move(p)) {}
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
  std::unique_ptr<WindowSlot> new_slot(WindowConfig config);
  GtkWidget* make_toplevel(const WindowConfig& config);
  void connect_window_signals(WindowSlot& s);
  void place(WindowSlot& s);
  WebKitWebView* new_view(const std::string& label);
  WebKitWebView* make_view(WindowSlot& s);
  void start_web_process();
  void connect_view_signals(WindowSlot& s);
  void load(WindowSlot& s, const std::string& url, bool hold_page);
  void load_held_page(WindowSlot& s);
  void release_held_pages();
  void apply_size(WindowSlot& s, int width, int height);
  void restore_state(WindowSlot& s);
  void place_in_corner(WindowSlot& s);
  void prime(WindowSlot& s);
  void end_prime(WindowSlot& s, bool shown);
  void on_destroyed(WindowSlot* slot);
  // The page hears its window's new outer position (GDK pixels in, physical pixels out).
  void tell_moved(WindowSlot& s, int x, int y);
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
  // Nello's resting picture: shown with his window as it is made, handed over once his page
  // draws, kept from the page for the next start. `show_resting_figure` answers whether it showed
  // the window.
  bool show_resting_figure(WindowSlot& s);
  // Before anything else is built: his window, shown and drawn with his resting picture where one
  // is kept. Waits for that first draw, at most kFirstPictureLimitMs.
  void show_first_picture();
  void await_first_draw(WindowSlot& s);
  void hand_over_resting_figure(WindowSlot& s);
  void drop_resting_figure(WindowSlot& s);
  Result<> keep_resting_figure(WindowSlot& s, FigureFrame frame);
  uint64_t reveal_rounds = 0;

  std::vector<std::string> labels() const override {
    std::vector<std::string> out;
    for (const auto& l : order) {
      if (slots.contains(l)) out.push_back(l);
    }
    return out;
  }
  bool exists(std::string_view label) const override { return find(label) != nullptr; }

  Result<> show(std::string_view label) override;
  Result<> hide(std::string_view label) override;
  Result<> set_focus(std::string_view label) override;
  Result<> unminimize(std::string_view label) override;
  Result<> close(std::string_view label) override;
  Result<bool> is_visible(std::string_view label) const override;
  Result<bool> is_minimized(std::string_view label) const override;
  Result<bool> is_focused(std::string_view label) const override;
  Result<Rect> outer_rect(std::string_view label) const override;
  Result<double> scale_factor(std::string_view label) const override;
  Result<Point> cursor_position(std::string_view label) const override;
  Result<> set_position(std::string_view label, Point at) override;
  Result<> set_size(std::string_view label, Size size) override;
  Result<> set_title(std::string_view label, std::string_view title) override;
  Result<> set_always_on_top(std::string_view label, bool on) override;
  Result<> set_ignore_cursor_events(std::string_view label, bool on) override;
  Result<> set_focusable(std::string_view label, bool on) override;
  Result<> set_resizable(std::string_view label, bool on) override;
  Result<> set_opacity(std::string_view label, uint8_t alpha) override;
  Result<> start_dragging(std::string_view label) override;
  Result<Rect> work_area(std::string_view label) const override;
  Result<uint64_t> native_handle(std::string_view label) const override;
  Result<bool> is_always_on_top(std::string_view label) const override;
  Result<bool> is_decorated(std::string_view label) const override;

  // Main thread: the windows' current state merged into what the file holds.
  Result<std::pair<fs::path, std::string>> collect_window_state(uint32_t flags);
  Result<> save_window_state(uint32_t flags);

  // ---- events
  // The payload is written here, on the sender's thread, in its own key order.
  void emit(std::string_view event, const nlohmann::ordered_json& payload) override;
  void emit_to(std::string_view label, std::string_view event,
               const nlohmann::ordered_json& payload) override;
  uint64_t listen(std::string_view event, Listener listener) override;
  void unlisten(uint64_t id) override;
  // `payload` is the parsed form for native listeners when the sender has one (a page's event);
  // otherwise the text is parsed again only if a native listener wants it.
  void post_event(std::string event, std::string text, std::shared_ptr<const Json> payload,
                  std::optional<std::string> source, std::optional<std::string> to);
  // Main thread.
  void deliver(const std::string& event, const std::string& text,
               const std::shared_ptr<const Json>& payload, const std::optional<std::string>& source,
               const std::optional<std::string>& to);

  // ---- bridge
  void on_message(WindowSlot* slot, JSCValue* value, WebKitScriptMessageReply* reply);
};

// Handlers that one file connects and another defines.
gboolean on_view_drawn(GtkWidget*, cairo_t*, gpointer data);
gboolean on_first_page_drawn(GtkWidget* view, cairo_t*, gpointer data);
gboolean on_primed_view_drawn(GtkWidget*, cairo_t*, gpointer data);
gboolean release_held_pages_now(gpointer data);
gboolean on_bridge_message(WebKitUserContentManager*, JSCValue* value,
                           WebKitScriptMessageReply* reply, gpointer data);
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data);
void on_scheme_request(WebKitURISchemeRequest* request, gpointer data);

}  // namespace quillet::shell::gtk
