// The floor that Nello's figures are measured against: a bare GTK + WebKitGTK program with the
// companion window's kind of window (160 × 180, transparent, undecorated, kept above, never
// focused) showing a page, beside three hidden related views of the other start windows' sizes,
// all in one web process like the program's.
//
// Usage: companion_floor <page-uri> [--hide-after MS] [--windows N] [--plain-env 1]
// It shows the first window at once, hides it after MS milliseconds when asked, and ends on
// SIGTERM. It sets for itself and its web process the environment the program sets for its own
// (one garbage-collection marker, no software-rasterizer threads), unless --plain-env is given.
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <stdlib.h>
#include <string.h>
#include <webkit2/webkit2.h>

static gboolean paint_clear(GtkWidget* widget, cairo_t* cr, gpointer data) {
  (void)widget;
  (void)data;
  cairo_set_source_rgba(cr, 0, 0, 0, 0);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  return FALSE;
}

static gboolean hide_window(gpointer window) {
  gtk_widget_hide(GTK_WIDGET(window));
  return G_SOURCE_REMOVE;
}

static gboolean quit(gpointer data) {
  (void)data;
  gtk_main_quit();
  return G_SOURCE_REMOVE;
}

static GtkWidget* make_window(int width, int height, const char* uri, WebKitWebView* related,
                              WebKitWebView** view_out) {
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
  g_signal_connect(window, "draw", G_CALLBACK(paint_clear), NULL);

  WebKitWebView* view = related
                            ? WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view",
                                                           related, "user-content-manager",
                                                           webkit_user_content_manager_new(), NULL))
                            : WEBKIT_WEB_VIEW(webkit_web_view_new());
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_allow_file_access_from_file_urls(settings, TRUE);
  const GdkRGBA clear = {0, 0, 0, 0};
  webkit_web_view_set_background_color(view, &clear);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  gtk_widget_set_size_request(GTK_WIDGET(view), width, height);
  gtk_window_move(GTK_WINDOW(window), 0, 0);
  gtk_widget_show(GTK_WIDGET(view));
  webkit_web_view_load_uri(view, uri);
  *view_out = view;
  return window;
}

int main(int argc, char** argv) {
  int hide_after = -1;
  int windows = 4;
  int plain_env = 0;
  for (int i = 2; i + 1 < argc; i += 2) {
    if (strcmp(argv[i], "--hide-after") == 0) hide_after = atoi(argv[i + 1]);
    if (strcmp(argv[i], "--windows") == 0) windows = atoi(argv[i + 1]);
    if (strcmp(argv[i], "--plain-env") == 0) plain_env = atoi(argv[i + 1]);
  }
  if (!plain_env) {
    setenv("JSC_numberOfGCMarkers", "1", 0);
    setenv("LP_NUM_THREADS", "0", 0);
    setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", 0);
  }
  gtk_init(&argc, &argv);
  if (argc < 2) {
    fprintf(stderr, "usage: %s <page-uri> [--hide-after MS] [--windows N] [--plain-env 1]\n",
            argv[0]);
    return 2;
  }
  static const int kSizes[][2] = {{160, 180}, {800, 600}, {420, 116}, {260, 340}};
  WebKitWebView* first = NULL;
  GtkWidget* shown = make_window(160, 180, argv[1], NULL, &first);
  for (int i = 1; i < windows && i < 4; ++i) {
    WebKitWebView* view = NULL;
    make_window(kSizes[i][0], kSizes[i][1], "about:blank", first, &view);
  }
  gtk_widget_show(shown);
  if (hide_after >= 0) g_timeout_add(hide_after, hide_window, shown);
  g_unix_signal_add(SIGTERM, quit, NULL);
  gtk_main();
  return 0;
}
