#include "shell/gtk/shell_impl.h"
#include "shell/page_policy.h"

namespace quillet::shell::gtk {

// The pages' own background of each theme, painted by the view until its page has painted, so a
// first show never flashes white.
GdkRGBA theme_background(std::string_view theme) {
  return theme == "dark" ? GdkRGBA{0x19 / 255.0, 0x16 / 255.0, 0x14 / 255.0, 1}
                         : GdkRGBA{0xf6 / 255.0, 0xf1 / 255.0, 0xe9 / 255.0, 1};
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

std::string Shell::Impl::stored_theme() {
  auto stored = stores->get_untouched("settings.json", "settings");
  std::string pref = "system";
  if (stored && *stored && (*stored)->is_object()) pref = (*stored)->value("theme", pref);
  if (pref == "light" || pref == "dark") return pref;
  return system_theme();
}

void Shell::Impl::paint_background(WindowSlot& s) {
  if (s.view == nullptr) return;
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
  apply_input_shape(s.window, s.view, s.click_through, s.input_rects);
  gtk_window_move(GTK_WINDOW(s.window), x, y);
  if (shown) gtk_widget_show(s.window);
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

}  // namespace quillet::shell::gtk
