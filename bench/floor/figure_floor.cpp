// The native floor that Nello's figure is measured against: a plain GTK + cairo program with the
// companion window's kind of window (160 × 180 at scale 1, see-through, undecorated, kept above,
// never focused) showing pictures of his figure drawn once at start, one a tick at the rate asked
// for. The pictures are his resting images stacked as the bare page stacks them (the 384 px
// canvas scaled to 144 px, 8 px in from the bottom left) and breathing as his renderer moves them
// (body, head and paws squashed, tail and paws turned), one picture per tick over a 3.2 s breath,
// so each tick shows a new picture. With --fps 0 (the default) the window shows the first picture
// and nothing changes: the static floor.
//
// Usage: figure_floor <layers-folder> [--fps N] [--hide-after MS]
// It ends on SIGTERM.
#include <glib-unix.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 160;
constexpr int kHeight = 180;
constexpr double kBreathSeconds = 3.2;
constexpr double kPi = 3.14159265358979323846;

struct Floor {
  std::vector<cairo_surface_t*> pictures;
  size_t shown = 0;
};

double breath(double t) { return std::sin(2 * kPi * t / kBreathSeconds); }

cairo_surface_t* load(const std::string& folder, const char* name) {
  const std::string path = folder + "/" + name + ".png";
  cairo_surface_t* image = cairo_image_surface_create_from_png(path.c_str());
  if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS) {
    g_printerr("figure_floor: cannot read %s\n", path.c_str());
    std::exit(2);
  }
  return image;
}

struct Parts {
  explicit Parts(const std::string& folder)
      : tail(load(folder, "tail")),
        body(load(folder, "body")),
        head(load(folder, "head")),
        eye_left(load(folder, "eye-left")),
        eye_right(load(folder, "eye-right")),
        leg_left(load(folder, "leg-left")),
        leg_right(load(folder, "leg-right")),
        arm_left(load(folder, "arm-left")),
        arm_right(load(folder, "arm-right")) {}
  ~Parts() {
    for (cairo_surface_t* s :
         {tail, body, head, eye_left, eye_right, leg_left, leg_right, arm_left, arm_right}) {
      cairo_surface_destroy(s);
    }
  }
  Parts(const Parts&) = delete;
  Parts& operator=(const Parts&) = delete;
  cairo_surface_t *tail, *body, *head, *eye_left, *eye_right, *leg_left, *leg_right, *arm_left,
      *arm_right;
};

// Turns the canvas by `degrees` about (x, y), in the canvas's own pixels.
void turn_about(cairo_t* cr, double x, double y, double degrees) {
  cairo_translate(cr, x, y);
  cairo_rotate(cr, degrees * kPi / 180);
  cairo_translate(cr, -x, -y);
}

void squash_about(cairo_t* cr, double x, double y, double sx, double sy) {
  cairo_translate(cr, x, y);
  cairo_scale(cr, sx, sy);
  cairo_translate(cr, -x, -y);
}

void layer(cairo_t* cr, cairo_surface_t* image) {
  cairo_set_source_surface(cr, image, 0, 0);
  cairo_paint(cr);
}

// One picture of the figure at `t` seconds into his breath.
cairo_surface_t* draw_picture(const Parts& parts, double t) {
  cairo_surface_t* picture = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
  cairo_t* cr = cairo_create(picture);
  cairo_translate(cr, 8, kHeight - 8 - 144);
  cairo_scale(cr, 144.0 / 384, 144.0 / 384);
  const double w = breath(t);
  const double sx = 1 - 0.0099 * w, sy = 1 + 0.018 * w;

  cairo_save(cr);
  squash_about(cr, 151, 363, sx, sy);
  cairo_save(cr);
  turn_about(cr, 253, 327, 2.6 * breath(t - 0.35));
  layer(cr, parts.tail);
  cairo_restore(cr);
  layer(cr, parts.body);
  cairo_save(cr);
  cairo_translate(cr, 0, -99 * 0.018 * breath(t - 0.12));
  layer(cr, parts.head);
  layer(cr, parts.eye_left);
  layer(cr, parts.eye_right);
  cairo_restore(cr);
  cairo_restore(cr);

  layer(cr, parts.leg_left);
  layer(cr, parts.leg_right);

  squash_about(cr, 151, 363, sx, sy);
  cairo_save(cr);
  turn_about(cr, 121, 281, 1.6 * breath(t - 0.2));
  layer(cr, parts.arm_left);
  cairo_restore(cr);
  turn_about(cr, 180, 281, -1.6 * breath(t - 0.2));
  layer(cr, parts.arm_right);

  cairo_destroy(cr);
  cairo_surface_flush(picture);
  return picture;
}

gboolean paint(GtkWidget* widget, cairo_t* cr, gpointer data) {
  (void)widget;
  const auto* floor = static_cast<const Floor*>(data);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(cr, floor->pictures[floor->shown], 0, 0);
  cairo_paint(cr);
  return TRUE;
}

gboolean next_picture(gpointer window) {
  auto* floor = static_cast<Floor*>(g_object_get_data(G_OBJECT(window), "floor"));
  floor->shown = (floor->shown + 1) % floor->pictures.size();
  gtk_widget_queue_draw(GTK_WIDGET(window));
  return G_SOURCE_CONTINUE;
}

gboolean hide_window(gpointer window) {
  gtk_widget_hide(GTK_WIDGET(window));
  return G_SOURCE_REMOVE;
}

gboolean quit(gpointer data) {
  (void)data;
  gtk_main_quit();
  return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc < 2) {
    g_printerr("usage: figure_floor <layers-folder> [--fps N] [--hide-after MS]\n");
    return 2;
  }
  int fps = 0, hide_after = -1;
  for (int i = 2; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--fps") == 0) fps = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--hide-after") == 0) hide_after = std::atoi(argv[i + 1]);
  }

  Floor floor;
  {
    const Parts parts(argv[1]);
    const int count =
        fps > 0 ? std::max(1, static_cast<int>(std::lround(fps * kBreathSeconds))) : 1;
    for (int n = 0; n < count; ++n) {
      floor.pictures.push_back(draw_picture(parts, kBreathSeconds * n / count));
    }
  }

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
  gtk_window_set_keep_above(GTK_WINDOW(window), TRUE);
  gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window), TRUE);
  gtk_window_set_accept_focus(GTK_WINDOW(window), FALSE);
  gtk_window_set_focus_on_map(GTK_WINDOW(window), FALSE);
  GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window));
  if (rgba) gtk_widget_set_visual(window, rgba);
  gtk_widget_set_app_paintable(window, TRUE);
  gtk_window_set_default_size(GTK_WINDOW(window), kWidth, kHeight);
  gtk_widget_set_size_request(window, kWidth, kHeight);
  g_object_set_data(G_OBJECT(window), "floor", &floor);
  g_signal_connect(window, "draw", G_CALLBACK(paint), &floor);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show(window);

  if (fps > 0) g_timeout_add(1000 / fps, next_picture, window);
  if (hide_after >= 0) g_timeout_add(hide_after, hide_window, window);
  g_unix_signal_add(SIGTERM, quit, nullptr);
  gtk_main();
  for (cairo_surface_t* picture : floor.pictures) cairo_surface_destroy(picture);
  return 0;
}
