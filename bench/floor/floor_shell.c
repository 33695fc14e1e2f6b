/* The floor the whole-process benchmark compares Quillet with: a bare GTK/WebKitGTK program
 * with four related web views of Quillet's start sizes (one web process), a transparent
 * companion-sized view that paints a small still figure, and a bare reply handler. It does
 * nothing else: no database, no timers, no runtime. Not part of the product.
 *
 * Usage: floor_shell [--answer FILE] [--query N]
 *   --answer F   the reply handler answers "query" with the text of F (else "null")
 *   --query N    the main window is shown and its view times N round trips of "query" (reply
 *                parsed in the page), printing "query <ms> <ms> …" on standard output
 * It prints "ready" once every view has loaded; a line "hide" on standard input hides the
 * companion-sized window. Not a signal: WebKit suspends threads for its garbage collector with
 * SIGUSR1, and a handler of ours on it deadlocks the first collection that scans a thread.
 */
#include <gtk/gtk.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <webkit2/webkit2.h>

static char* answer_text = NULL;
static int pending_loads = 4;
static int query_rounds = 0;
static WebKitWebView* query_view = NULL;

static const char* kPlainPage = "<!doctype html><html><body style='margin:0'></body></html>";

static const char* kFigurePage =
    "<!doctype html><html><body style='margin:0;background:transparent'>"
    "<div style='position:absolute;left:40px;top:50px;width:80px;height:90px;border-radius:40px;"
    "background:#d9622b'></div></body></html>";

static const char* kQueryPage =
    "<!doctype html><html><body><script>"
    "async function run(n){const h=window.webkit.messageHandlers.floor;const t=[];"
    "for(let i=0;i<n;i++){const t0=performance.now();const r=await h.postMessage('query');"
    "JSON.parse(r);t.push(performance.now()-t0);}"
    "h.postMessage('result '+t.map(x=>x.toFixed(2)).join(' '));}"
    "</script></body></html>";

struct PendingReply {
  WebKitScriptMessageReply* reply;
  JSCContext* context;
};

// Answers from the main loop after the message handler has returned, at the default priority as
// the program does: an idle source could wait behind the shown window's drawing and never run.
static gboolean answer_later(gpointer data) {
  struct PendingReply* pending = data;
  JSCValue* out = jsc_value_new_string(pending->context, answer_text ? answer_text : "null");
  webkit_script_message_reply_return_value(pending->reply, out);
  g_object_unref(out);
  webkit_script_message_reply_unref(pending->reply);
  g_object_unref(pending->context);
  g_free(pending);
  return G_SOURCE_REMOVE;
}

static gboolean on_message(WebKitUserContentManager* manager, JSCValue* value,
                           WebKitScriptMessageReply* reply, gpointer data) {
  (void)manager;
  (void)data;
  char* text = jsc_value_to_string(value);
  if (strncmp(text, "result ", 7) == 0) {
    printf("query %s\n", text + 7);
    fflush(stdout);
  }
  g_free(text);
  struct PendingReply* pending = g_new(struct PendingReply, 1);
  pending->reply = webkit_script_message_reply_ref(reply);
  pending->context = g_object_ref(jsc_value_get_context(value));
  g_idle_add_full(G_PRIORITY_DEFAULT, answer_later, pending, NULL);
  return TRUE;
}

static gboolean start_queries(gpointer data) {
  (void)data;
  char* script = g_strdup_printf("run(%d)", query_rounds);
  webkit_web_view_evaluate_javascript(query_view, script, -1, NULL, NULL, NULL, NULL, NULL);
  g_free(script);
  return G_SOURCE_REMOVE;
}

static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  (void)view;
  (void)data;
  if (event != WEBKIT_LOAD_FINISHED) return;
  if (--pending_loads == 0) {
    printf("ready\n");
    fflush(stdout);
    // Started from here, half a second after every view has loaded: a timer of the page's own
    // could be held back while the page is not yet painted, and the run would never start.
    if (query_rounds > 0) g_timeout_add(500, start_queries, NULL);
  }
}

static gboolean paint_clear(GtkWidget* widget, cairo_t* cr, gpointer data) {
  (void)widget;
  (void)data;
  cairo_set_source_rgba(cr, 0, 0, 0, 0);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  return FALSE;
}

static gboolean on_command(GIOChannel* channel, GIOCondition condition, gpointer window) {
  (void)condition;
  char* line = NULL;
  GIOStatus status = g_io_channel_read_line(channel, &line, NULL, NULL, NULL);
  if (status == G_IO_STATUS_NORMAL && g_str_has_prefix(line, "hide")) {
    gtk_widget_hide(GTK_WIDGET(window));
  }
  g_free(line);
  // At the end of input (or an error) the watch goes: a closed descriptor would wake it forever.
  return status == G_IO_STATUS_NORMAL || status == G_IO_STATUS_AGAIN;
}

static GtkWidget* add_window(const char* title, int width, int height, gboolean transparent,
                             gboolean shown, WebKitWebView* first, const char* html) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), title);
  gtk_window_set_default_size(GTK_WINDOW(window), width, height);
  if (transparent) {
    GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window));
    if (rgba) gtk_widget_set_visual(window, rgba);
    gtk_widget_set_app_paintable(window, TRUE);
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    g_signal_connect(window, "draw", G_CALLBACK(paint_clear), NULL);
  }
  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  g_signal_connect(manager, "script-message-with-reply-received::floor", G_CALLBACK(on_message),
                   NULL);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, "floor", NULL);
  WebKitWebView* view;
  if (first == NULL) {
    view =
        WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", manager, NULL));
  } else {
    view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", first,
                                        "user-content-manager", manager, NULL));
  }
  g_object_unref(manager);
  if (transparent) {
    const GdkRGBA clear = {0, 0, 0, 0};
    webkit_web_view_set_background_color(view, &clear);
  }
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), NULL);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  gtk_widget_show(GTK_WIDGET(view));
  webkit_web_view_load_html(view, html, "floor://page/");
  if (shown) {
    gtk_widget_show(window);
  } else {
    gtk_widget_realize(window);
  }
  return window;
}

int main(int argc, char** argv) {
  int query = 0;
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--answer") == 0 && i + 1 < argc) {
      gsize length = 0;
      if (!g_file_get_contents(argv[++i], &answer_text, &length, NULL)) {
        fprintf(stderr, "floor_shell: cannot read %s\n", argv[i]);
        return 2;
      }
    } else if (strcmp(argv[i], "--query") == 0 && i + 1 < argc) {
      query = atoi(argv[++i]);
    } else {
      fprintf(stderr, "usage: floor_shell [--answer FILE] [--query N]\n");
      return 2;
    }
  }
  gdk_set_allowed_backends("x11");
  gtk_init(&argc, &argv);

  query_rounds = query;
  GtkWidget* main_window = add_window("floor main", 800, 600, FALSE, query > 0, NULL,
                                      query > 0 ? kQueryPage : kPlainPage);
  WebKitWebView* first = WEBKIT_WEB_VIEW(gtk_bin_get_child(GTK_BIN(main_window)));
  query_view = first;
  GtkWidget* companion = add_window("floor companion", 160, 180, TRUE, TRUE, first, kFigurePage);
  GIOChannel* input = g_io_channel_unix_new(0);
  g_io_add_watch(input, G_IO_IN | G_IO_HUP | G_IO_ERR, on_command, companion);
  g_io_channel_unref(input);
  add_window("floor menu", 420, 116, TRUE, FALSE, first, kPlainPage);
  add_window("floor list", 260, 340, TRUE, FALSE, first, kPlainPage);
  gtk_main();
  g_free(answer_text);
  return 0;
}
