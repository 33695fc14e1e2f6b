#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string_view>

#include "runtime/diagnostics.h"
#include "shell/gtk/shell_impl.h"

namespace quillet::shell::gtk {

namespace {

// A window's page hears that its hidden window is being shown unseen to draw its content once
// ({on} true, then false).
constexpr std::string_view kPrimingEvent = "shell:priming";

// Answers once the page has drawn two frames since it was asked: the first holds what the page
// showed at the call. In a world of its own, clear of the page's script. The engine's first
// frames of a window just shown can still lack the content (a loaded machine's compositor
// lags the page by a frame or more), and a still page sends no frame after them: so the last
// frame lays down an unseen mark, which makes the engine send one more frame, painted after the
// page's content, that the view paints after the answer.
constexpr const char* kTwoFramesScript =
    "return new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => {"
    "  const mark = document.createElement('div');"
    "  mark.setAttribute('aria-hidden', 'true');"
    "  mark.style.cssText = 'position:fixed;left:0;top:0;width:1px;height:1px;"
    "pointer-events:none;will-change:transform';"
    "  document.documentElement.appendChild(mark);"
    "  requestAnimationFrame(() => mark.remove());"
    "  done(true);"
    "})));";
constexpr const char* kRevealWorld = "quillet-reveal";
// A primed panel is hidden again once its view has drawn this many times and this long and its
// page has played its content's coming and going (no element marked as priming is left), or at
// the latest after the limit.
constexpr int kPrimeDraws = 8;
constexpr guint kPrimeShortestMs = 1500;
constexpr const char* kPrimePlayedScript =
    "return document.querySelector('[data-priming]') === null;";
constexpr guint kPrimeLimitMs = 6000;
constexpr guint kPrimeCheckMs = 50;

}  // namespace

namespace {

gboolean check_prime(gpointer data);

}  // namespace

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
// once the view has painted after that (the frame arrived). The mark's frame always comes; the
// window's own frames bound the wait should it not (a view that paints on its own).
constexpr int kFramesForAnArrivedFrame = 30;

gboolean once_view_painted(GtkWidget*, GdkFrameClock*, gpointer data) {
  auto* ticket = static_cast<RevealTicket*>(data);
  WindowSlot* s = ticket->shell->find(ticket->label);
  if (s == nullptr) return G_SOURCE_REMOVE;
  if (!s->view_drew && ++ticket->frames < kFramesForAnArrivedFrame) return G_SOURCE_CONTINUE;
  ticket->shell->end_reveal(*s, ticket->round);
  return G_SOURCE_REMOVE;
}

}  // namespace

gboolean on_view_drawn(GtkWidget*, cairo_t*, gpointer data) {
  static_cast<WindowSlot*>(data)->view_drew = true;
  return FALSE;
}

namespace {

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
  if (!composited || roles.of(s.label).shows_at_once) return;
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

// A quick panel's first show would cost up to a second: a software GL renderer builds the shaders
// for what the view first paints and composites (the bar's blur and shadow in its appear
// animation), and builds them again for any other way of drawing it. Each panel is shown once as
// soon as its page has loaded, with no opacity, taking neither clicks nor the focus, while its
// page plays its content's coming and going unseen; a real show (or a hide) on the way ends it.
// What the rehearsal leaves in the web process (~45 MiB) is measured by starting without it:
// QUILLET_PRIME_PANELS=0 (the companion bench's memory runs set it).
void Shell::Impl::prime(WindowSlot& s) {
  if (s.primed || gtk_widget_get_visible(s.window)) return;
  if (const char* v = std::getenv("QUILLET_PRIME_PANELS");
      v != nullptr && std::string_view(v) == "0")
    return;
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
  apply_input_shape(s.window, s.view, true, s.input_rects);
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
  apply_input_shape(s.window, s.view, s.click_through, s.input_rects);
  emit_to(s.label, kPrimingEvent, Json{{"on", false}});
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

namespace {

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

}  // namespace

gboolean on_primed_view_drawn(GtkWidget*, cairo_t*, gpointer data) {
  auto* s = static_cast<WindowSlot*>(data);
  if (s->priming) ++s->prime_draws;
  return FALSE;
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

}  // namespace quillet::shell::gtk
