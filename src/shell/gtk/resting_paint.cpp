// Nello on screen at once: his window is shown as it is made, with the picture his page showed
// as it showed his window at the last start, which the view has nothing to show in place of for a
// second or more. The page takes over once it has shown his window and its view has painted since,
// or, where the shell's painter draws him, with the first frame it paints. Until then the picture
// lies over the view, hiding the page's first frames of the same picture (beneath it, where the
// shell's painter draws him, to the same pixels as the painter's).

#include <gtk/gtkx.h>

#include "runtime/diagnostics.h"
#include "shell/gtk/shell_impl.h"

namespace quillet::shell::gtk {

namespace {

// Answers once the page has drawn two frames since it was asked, as a reveal does; in a world of
// its own.
constexpr const char* kTwoFramesScript =
    "return new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => "
    "done(true))));";
constexpr const char* kRestingWorld = "quillet-resting";
// The view's frame may have reached it before the answer: this many window frames without a
// view painting, and it has.
constexpr int kFramesForAnArrivedFrame = 8;

struct HandOver {
  Shell::Impl* shell;
  std::string label;
  int frames = 0;
};

void free_hand_over(gpointer data) { delete static_cast<HandOver*>(data); }

gboolean once_view_painted(GtkWidget*, GdkFrameClock*, gpointer data) {
  auto* h = static_cast<HandOver*>(data);
  WindowSlot* s = h->shell->find(h->label);
  if (s == nullptr) return G_SOURCE_REMOVE;
  if (!s->view_drew && ++h->frames < kFramesForAnArrivedFrame) return G_SOURCE_CONTINUE;
  h->shell->drop_resting_figure(*s);
  return G_SOURCE_REMOVE;
}

void on_two_frames(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<HandOver> h(static_cast<HandOver*>(data));
  GError* error = nullptr;
  if (JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
          WEBKIT_WEB_VIEW(source), result, &error))
    g_object_unref(value);
  const glib::GErrorPtr failed(error);
  WindowSlot* s = h->shell->find(h->label);
  if (s == nullptr || s->view != WEBKIT_WEB_VIEW(source) || !s->resting) return;
  if (failed) {
    h->shell->drop_resting_figure(*s);
    return;
  }
  s->view_drew = false;
  gtk_widget_add_tick_callback(s->window, once_view_painted, h.release(), free_hand_over);
}

gboolean draw_resting(GtkWidget*, cairo_t* cr, gpointer data) {
  auto* s = static_cast<WindowSlot*>(data);
  if (s->resting && !resting_beneath(*s)) s->resting->draw(cr);
  return FALSE;
}

}  // namespace

// Over the view, which covers him while its page first draws him (and where there is no
// compositor paints its background opaque); beneath it, where the shell's painter draws him, to
// the very pixels of the painter's.
bool resting_beneath(const WindowSlot& s) { return s.see_through && s.figure != nullptr; }

bool Shell::Impl::show_resting_figure(WindowSlot& s) {
  if (!roles.of(s.label).shows_figure || gtk_widget_get_visible(s.window)) return false;
  if (!GDK_IS_X11_DISPLAY(gdk_display_get_default())) return false;
  auto frame =
      resting_frame_for(resting_figures, manifest.version, gtk_widget_get_scale_factor(s.window));
  if (!frame) return false;
  auto painter = std::make_unique<FigurePainter>(
      s.window, [this](std::string_view key) { return assets.lookup(key); });
  // Images of another bundle: the page draws him when it can, as before.
  if (auto shown = painter->show(std::move(*frame)); !shown) return false;
  s.resting = std::move(painter);
  g_signal_connect_after(s.window, "draw", G_CALLBACK(draw_resting), &s);
  // Until the page says where he is, clicks go through to the window below.
  gtk_widget_realize(s.window);
  apply_input_shape(s.window, s.view, true, std::nullopt);
  gtk_widget_show(s.window);
  return true;
}

void Shell::Impl::await_first_draw(WindowSlot& s) {
  struct Wait {
    bool drawn = false;
    bool timed_out = false;
  } wait;
  const gulong drawn = g_signal_connect_after(
      s.window, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t*, gpointer data) -> gboolean {
        static_cast<Wait*>(data)->drawn = true;
        return FALSE;
      }),
      &wait);
  const guint limit = g_timeout_add(
      kFirstPictureLimitMs,
      [](gpointer data) -> gboolean {
        static_cast<Wait*>(data)->timed_out = true;
        return G_SOURCE_REMOVE;
      },
      &wait);
  // Nothing but the toolkit's own sources and this window's signals is armed yet.
  while (!wait.drawn && !wait.timed_out) g_main_context_iteration(nullptr, TRUE);
  if (!wait.timed_out) g_source_remove(limit);
  g_signal_handler_disconnect(s.window, drawn);
  // The picture goes to the display now, not with the next request after the engine's start.
  gdk_display_flush(gtk_widget_get_display(s.window));
}

void Shell::Impl::hand_over_resting_figure(WindowSlot& s) {
  if (!s.resting) return;
  webkit_web_view_call_async_javascript_function(s.view, kTwoFramesScript, -1, nullptr,
                                                 kRestingWorld, nullptr, nullptr, on_two_frames,
                                                 new HandOver{this, s.label});
}

void Shell::Impl::drop_resting_figure(WindowSlot& s) {
  if (!s.resting) return;
  s.resting->clear();
  s.resting.reset();
}

Result<> Shell::Impl::keep_resting_figure(WindowSlot& s, FigureFrame frame) {
  if (!roles.of(s.label).shows_figure) return fail("this window shows no figure");
  if (frame.images.empty()) return fail("a resting figure draws something");
  auto kept = with_resting_frame(resting_figures, manifest.version,
                                 gtk_widget_get_scale_factor(s.window), std::move(frame));
  if (!kept) return {};
  const fs::path dir = TRY(data_dir());
  TRY(write_file_atomically(dir / kRestingFigureFile, serialize_resting_figures(*kept)));
  resting_figures = std::move(*kept);
  return {};
}

}  // namespace quillet::shell::gtk
