#include <algorithm>
#include <future>

#include "runtime/diagnostics.h"
#include "shell/bridge.h"
#include "shell/gtk/shell_impl.h"

namespace quillet::shell::gtk {

namespace {

constexpr const char* kHandlerName = "quillet";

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

  // Shown already, sized and placed, Nello's window only gets its view.
  const bool shown_early = early_slot && early_slot->label == config.label;
  std::unique_ptr<WindowSlot> slot =
      shown_early ? std::move(early_slot) : new_slot(std::move(config));
  WindowSlot* s = slot.get();
  s->view = make_view(*s);
  connect_view_signals(*s);
  slots.emplace(s->label, std::move(slot));
  order.push_back(s->label);
  if (!shown_early) place(*s);
  load(*s, url, hold_page);
  return {};
}

// Nello's window alone, as create_window makes it but for its view, shown with his resting
// picture: the web engine's start holds the loop for longer than everything before it, and his
// window has nothing else to show until his page has loaded.
void Shell::Impl::show_first_picture() {
  const auto config = std::ranges::find_if(manifest.windows, [this](const WindowConfig& c) {
    return c.create && roles.of(c.label).shows_figure;
  });
  if (config == manifest.windows.end() || resting_figures.frames.empty()) return;
  auto slot = new_slot(*config);
  WindowSlot& s = *slot;
  set_see_through(s, s.config.transparent && composited);
  place(s);
  if (!show_resting_figure(s)) {
    // Nothing kept for this build or scale: the window is made again with the others.
    g_signal_handlers_disconnect_by_data(s.window, &s);
    gtk_widget_destroy(s.window);
    return;
  }
  early_slot = std::move(slot);
  await_first_draw(s);
}

// A slot for the window of `config`, made and listening to its own signals, still without a view.
std::unique_ptr<WindowSlot> Shell::Impl::new_slot(WindowConfig config) {
  auto slot = std::make_unique<WindowSlot>();
  slot->shell = this;
  slot->label = config.label;
  slot->config = std::move(config);
  slot->window = make_toplevel(slot->config);
  connect_window_signals(*slot);
  return slot;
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
  // A window shown before its view carried the view's size itself.
  int width = -1, height = -1;
  gtk_widget_get_size_request(s.window, &width, &height);
  if (width > 0 || height > 0) {
    gtk_widget_set_size_request(s.window, -1, -1);
    gtk_widget_set_size_request(GTK_WIDGET(view), width, height);
  }
  gtk_container_add(GTK_CONTAINER(s.window), GTK_WIDGET(view));
  gtk_widget_show(GTK_WIDGET(view));
  if (view == early_view.get()) early_view.reset();
  return view;
}

// Sized and placed as its configuration says, or as saved when it was.
void Shell::Impl::place(WindowSlot& s) {
  const WindowConfig& config = s.config;
  apply_size(s, static_cast<int>(config.width + 0.5), static_cast<int>(config.height + 0.5));
  if (config.x && config.y) gtk_window_move(GTK_WINDOW(s.window), *config.x, *config.y);
  restore_state(s);
}

// Its page loading, and shown when it is to be.
void Shell::Impl::load(WindowSlot& s, const std::string& url, bool hold_page) {
  const WindowConfig& config = s.config;
  if (hold_page && !config.visible) {
    s.held_url = url;
  } else {
    webkit_web_view_load_uri(s.view, url.c_str());
  }
  if (config.visible) {
    gtk_widget_show(s.window);
    if (config.focus) gtk_window_present(GTK_WINDOW(s.window));
  }
  show_resting_figure(s);
}

// With no place of its own yet, a window that starts in the corner stands in the bottom right
// corner of the main monitor's work area.
void Shell::Impl::place_in_corner(WindowSlot& s) {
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

namespace {

// Nello's figure in his window: the character box, 154 x 160 of the 160 x 180 window,
// bottom-centred over an 8 px margin, scaled with the window.
ScreenArea companion_figure(int width, int height) {
  const auto scaled = [](int v, int of, int base) {
    return static_cast<int>(int64_t{v} * of / base);
  };
  return {scaled(3, width, 160), scaled(12, height, 180), scaled(154, width, 160),
          scaled(160, height, 180)};
}

std::vector<ScreenArea> work_areas() {
  std::vector<ScreenArea> out;
  if (GdkDisplay* display = gdk_display_get_default()) {
    for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
      GdkRectangle r;
      gdk_monitor_get_workarea(gdk_display_get_monitor(display, i), &r);
      out.push_back({r.x, r.y, r.width, r.height});
    }
  }
  return out;
}

}  // namespace

void Shell::Impl::restore_state(WindowSlot& s) {
  const WindowRole& role = roles.of(s.label);
  if (!role.restores_state) return;
  auto it = saved_states.find(s.label);
  if (it == saved_states.end()) {
    if (role.starts_in_corner) place_in_corner(s);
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
  if (role.shows_figure) {
    // Dragged freely, he may have been left with his head off the screen: he starts wholly
    // inside a work area, within reach.
    int width = 0, height = 0;
    gtk_window_get_size(GTK_WINDOW(s.window), &width, &height);
    const Place at = place_part_inside({r.x, r.y}, companion_figure(width, height), work_areas());
    gtk_window_move(GTK_WINDOW(s.window), at.x, at.y);
  } else if (saved_place_visible(r, monitors)) {
    // A position off every monitor (a monitor was unplugged) is left to the window manager.
    gtk_window_move(GTK_WINDOW(s.window), r.x, r.y);
  }
  if (s.config.decorations != r.decorated)
    gtk_window_set_decorated(GTK_WINDOW(s.window), r.decorated);
  if (r.maximized) gtk_window_maximize(GTK_WINDOW(s.window));
  if (r.fullscreen) gtk_window_fullscreen(GTK_WINDOW(s.window));
}

Result<std::pair<fs::path, std::string>> Shell::Impl::collect_window_state(uint32_t flags) {
  const fs::path dir = TRY(data_dir());
  WindowStates states = read_window_states(dir / kWindowStateFile, roles);
  for (const auto& label : labels()) {
    WindowSlot* s = find(label);
    // A window never shown has no place of its own yet; keep what was saved for it.
    if (!roles.of(label).restores_state || !s->mapped_once) continue;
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
  return std::make_pair(dir / kWindowStateFile, serialize_window_states(states, roles));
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

}  // namespace quillet::shell::gtk
