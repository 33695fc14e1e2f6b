#include "shell/gtk/services.h"

#include <gdk/gdkx.h>
#include <gio/gio.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <limits>
#include <utility>

#include "platform/linux/glib_handles.h"

namespace quillet::shell::gtk {

// ---- main thread

void GlibMainThread::post(Step step) {
  auto* boxed = new Step(std::move(step));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<Step*>(data))();
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<Step*>(data); });
}

GlibMainThread::~GlibMainThread() {
  for (unsigned id : m_timers) {
    // A timer that answered false is gone already.
    if (GSource* source = g_main_context_find_source_by_id(nullptr, id)) g_source_destroy(source);
  }
}

void GlibMainThread::forget_ended_sources() {
  std::erase_if(m_timers, [](unsigned id) {
    return g_main_context_find_source_by_id(nullptr, id) == nullptr;
  });
}

bool GlibMainThread::when_readable(int fd, Tick tick) {
  forget_ended_sources();
  auto* boxed = new Tick(std::move(tick));
  m_timers.push_back(g_unix_fd_add_full(
      G_PRIORITY_DEFAULT, fd, G_IO_IN,
      [](gint, GIOCondition, gpointer data) -> gboolean {
        return (*static_cast<Tick*>(data))() ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<Tick*>(data); }));
  return true;
}

bool GlibMainThread::every(std::chrono::milliseconds period, Tick tick) {
  // A caller may stop its timer and start another at a new pace; the ended ones are let go.
  forget_ended_sources();
  auto* boxed = new Tick(std::move(tick));
  m_timers.push_back(g_timeout_add_full(
      G_PRIORITY_DEFAULT, static_cast<guint>(period.count()),
      [](gpointer data) -> gboolean {
        return (*static_cast<Tick*>(data))() ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<Tick*>(data); }));
  return true;
}

// ---- toasts

namespace {

constexpr const char* kNotificationService = "org.freedesktop.Notifications";
constexpr const char* kNotificationPath = "/org/freedesktop/Notifications";

struct Toast {
  std::string title;
  std::string body;
};

}  // namespace

// Main thread only, but shared with the calls in flight: a late answer finds it alive.
struct DbusNotifications::State {
  std::string app_name;
  glib::GObjectPtr<GDBusConnection> bus;
  bool connecting = false;
  std::deque<Toast> waiting_for_bus;
  int pending = 0;
};

namespace {

using StatePtr = std::shared_ptr<DbusNotifications::State>;

void on_reply(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<StatePtr> state(static_cast<StatePtr*>(data));
  // A refused or timed-out toast is dropped: it never fails what it announces.
  glib::GErrorPtr error;
  const glib::GVariantPtr reply(
      g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, glib::out(error)));
  --(*state)->pending;
}

void send(const StatePtr& state, const Toast& toast) {
  if (state->pending >= kMaxPendingToasts) return;
  ++state->pending;
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  GVariant* parameters =
      g_variant_new("(susssasa{sv}i)", state->app_name.c_str(), 0u, "", toast.title.c_str(),
                    toast.body.c_str(), &actions, &hints, -1);
  g_dbus_connection_call(state->bus.get(), kNotificationService, kNotificationPath,
                         kNotificationService, "Notify", parameters, G_VARIANT_TYPE("(u)"),
                         G_DBUS_CALL_FLAGS_NONE, static_cast<gint>(kToastTimeout.count()), nullptr,
                         on_reply, new StatePtr(state));
}

void on_bus(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<StatePtr> holder(static_cast<StatePtr*>(data));
  const StatePtr& state = *holder;
  // Without a session bus there is nobody to show them to; the next toast tries again.
  glib::GErrorPtr error;
  state->bus.reset(g_bus_get_finish(result, glib::out(error)));
  state->connecting = false;
  std::deque<Toast> queued = std::exchange(state->waiting_for_bus, {});
  if (state->bus == nullptr) return;
  for (const Toast& toast : queued) send(state, toast);
}

void show_on_main(const StatePtr& state, Toast toast) {
  if (state->bus != nullptr) {
    send(state, toast);
    return;
  }
  if (state->waiting_for_bus.size() < static_cast<size_t>(kMaxPendingToasts)) {
    state->waiting_for_bus.push_back(std::move(toast));
  }
  if (state->connecting) return;
  state->connecting = true;
  g_bus_get(G_BUS_TYPE_SESSION, nullptr, on_bus, new StatePtr(state));
}

}  // namespace

DbusNotifications::DbusNotifications(std::string app_name, MainThread& main)
    : m_state(std::make_shared<State>()), m_main(main) {
  m_state->app_name = std::move(app_name);
}

DbusNotifications::~DbusNotifications() = default;

Result<> DbusNotifications::show(std::string_view title, std::string_view body) {
  m_main.post([state = m_state, toast = Toast{std::string(title), std::string(body)}]() mutable {
    show_on_main(state, std::move(toast));
  });
  return {};
}

// ---- tray

struct IndicatorTray::State {
  std::vector<IconImage> icons;
  std::span<const uint8_t> svg;
  std::filesystem::path icon_dir;
  glib::GObjectPtr<AppIndicator> indicator;
  std::string id;
  GtkWidget* menu = nullptr;
  std::function<void(const std::string&)> menu_handler;
  std::function<void(TrayClick)> click_handler;
};

glib::GObjectPtr<GdkPixbuf> icon_pixbuf(const IconImage& image) {
  const glib::GObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new_with_type("png", nullptr));
  if (loader == nullptr) return glib::GObjectPtr<GdkPixbuf>();
  bool decoded = gdk_pixbuf_loader_write(loader.get(), image.png.data(), image.png.size(), nullptr);
  // Closed whatever the write did, so the loader never finalises half-read.
  decoded = gdk_pixbuf_loader_close(loader.get(), nullptr) && decoded;
  GdkPixbuf* pixbuf = decoded ? gdk_pixbuf_loader_get_pixbuf(loader.get()) : nullptr;
  if (pixbuf == nullptr || gdk_pixbuf_get_width(pixbuf) != image.size ||
      gdk_pixbuf_get_height(pixbuf) != image.size)
    return glib::GObjectPtr<GdkPixbuf>();
  return glib::ref_object(pixbuf);
}

namespace {

// The set's image for a square of `side` pixels: its own size, else the next larger image made
// smaller (never a smaller one made larger).
glib::GObjectPtr<GdkPixbuf> icon_for_side(const std::vector<IconImage>& icons, int side) {
  const auto fit = std::find_if(icons.begin(), icons.end(),
                                [side](const IconImage& image) { return image.size >= side; });
  const IconImage& image = fit != icons.end() ? *fit : icons.back();
  glib::GObjectPtr<GdkPixbuf> pixbuf = icon_pixbuf(image);
  if (pixbuf == nullptr || image.size <= side) return pixbuf;
  return glib::GObjectPtr<GdkPixbuf>(
      gdk_pixbuf_scale_simple(pixbuf.get(), side, side, GDK_INTERP_BILINEAR));
}

// The indicator with its own stand-in status icon: the library's, drawn from the set at the
// size the tray gives it.
struct SizedIndicator {
  AppIndicator parent;
  std::vector<IconImage>* icons;
  // The stand-in while there is one (a weak pointer: the library destroys it) and the side of
  // the image last given it (0: none yet).
  GtkStatusIcon* status;
  int side;
  // The stand-in's image widget once found (a weak pointer too), and whether the image it is
  // given is this object's own.
  GtkImage* image;
  bool drawing;
};
struct SizedIndicatorClass {
  AppIndicatorClass parent_class;
};

GType sized_indicator_get_type();
G_DEFINE_TYPE(SizedIndicator, sized_indicator, APP_INDICATOR_TYPE)

// GTK draws a status icon's image at the stock icon size nearest the tray's side for it (the
// first of equally near ones), scaling a larger image down to it and leaving a smaller one as it
// is. For a 30 px side that is 32, cut off by the tray; for 20 it is 16.
int status_image_size(int side) {
  int best = side;
  int distance = std::numeric_limits<int>::max();
  for (int s = GTK_ICON_SIZE_MENU; s <= GTK_ICON_SIZE_DIALOG; ++s) {
    int width = 0;
    int height = 0;
    if (!gtk_icon_size_lookup(static_cast<GtkIconSize>(s), &width, &height)) continue;
    const int d = std::max(std::abs(side - width), std::abs(side - height));
    if (d < distance) {
      distance = d;
      best = std::max(width, height);
    }
  }
  return best;
}

// GTK hands a status icon's image to its widget at one device pixel per pixel whatever the
// screen's scale: at GDK_SCALE=2 a 22 px image is stretched over 44 device pixels, blurred. The
// widget gets the set's image of the device size instead, as a surface of the screen's scale.
void draw_in_device_pixels(SizedIndicator* self) {
  GtkImage* image = self->image;
  if (image == nullptr || self->drawing || self->side <= 0 || self->icons == nullptr ||
      self->icons->empty())
    return;
  // GTK keeps the image it was given as a surface of scale 1.
  const GtkImageType storage = gtk_image_get_storage_type(image);
  if (storage != GTK_IMAGE_PIXBUF && storage != GTK_IMAGE_SURFACE) return;
  const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(image));
  if (scale <= 1) return;
  glib::GObjectPtr<GdkPixbuf> pixbuf = icon_for_side(*self->icons, self->side * scale);
  if (pixbuf == nullptr) return;
  cairo_surface_t* surface = gdk_cairo_surface_create_from_pixbuf(
      pixbuf.get(), scale, gtk_widget_get_window(GTK_WIDGET(image)));
  // Its own change of the image is no new image from GTK.
  self->drawing = true;
  gtk_image_set_from_surface(image, surface);
  self->drawing = false;
  cairo_surface_destroy(surface);
}

// GTK sets the widget's image again on its own occasions (a theme change, a new size): it is
// drawn in device pixels again each time.
void on_tray_image_storage(GtkImage*, GParamSpec*, gpointer data) {
  draw_in_device_pixels(static_cast<SizedIndicator*>(data));
}

// The stand-in's widget is the image inside the tray's plug window, found by that window's id.
void find_tray_image(SizedIndicator* self) {
  if (self->image != nullptr || self->status == nullptr) return;
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  const guint32 xid = gtk_status_icon_get_x11_window_id(self->status);
  G_GNUC_END_IGNORE_DEPRECATIONS
  if (xid == 0) return;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* l = toplevels; l != nullptr && self->image == nullptr; l = l->next) {
    GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(l->data));
    if (window == nullptr || !GDK_IS_X11_WINDOW(window) || gdk_x11_window_get_xid(window) != xid)
      continue;
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(l->data));
    if (child == nullptr || !GTK_IS_IMAGE(child)) continue;
    self->image = GTK_IMAGE(child);
    g_object_add_weak_pointer(G_OBJECT(child), reinterpret_cast<gpointer*>(&self->image));
    g_signal_connect(child, "notify::storage-type", G_CALLBACK(on_tray_image_storage), self);
  }
  g_list_free(toplevels);
}

void give_side(SizedIndicator* self, int side) {
  if (self->status == nullptr || self->icons == nullptr || self->icons->empty() || side <= 0)
    return;
  glib::GObjectPtr<GdkPixbuf> pixbuf = icon_for_side(*self->icons, side);
  if (pixbuf == nullptr) return;
  self->side = side;
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gtk_status_icon_set_from_pixbuf(self->status, pixbuf.get());
  G_GNUC_END_IGNORE_DEPRECATIONS
  find_tray_image(self);
  draw_in_device_pixels(self);
}

// `size` is the tray's own side for the icon (its height in a horizontal tray). The image is the
// set's own at the largest size GTK draws whole there: never cut, never GTK's blurred copy.
gboolean on_status_icon_size(GtkStatusIcon*, gint size, gpointer data) {
  auto* self = static_cast<SizedIndicator*>(data);
  if (self->status == nullptr || size <= 0) return FALSE;
  give_side(self, std::min(size, status_image_size(size)));
  return self->side > 0 ? TRUE : FALSE;
}

// The library sets its icon by name again when the indicator's icon changes: the image of the
// size follows each time.
void on_status_icon_image(GtkStatusIcon* status, GParamSpec*, gpointer data) {
  auto* self = static_cast<SizedIndicator*>(data);
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  if (gtk_status_icon_get_storage_type(status) == GTK_IMAGE_PIXBUF) return;
  G_GNUC_END_IGNORE_DEPRECATIONS
  if (self->side > 0) give_side(self, self->side);
}

GtkStatusIcon* sized_fallback(AppIndicator* indicator) {
  GtkStatusIcon* status = APP_INDICATOR_CLASS(sized_indicator_parent_class)->fallback(indicator);
  auto* self = reinterpret_cast<SizedIndicator*>(indicator);
  if (status != nullptr) {
    self->status = status;
    self->side = 0;
    g_object_add_weak_pointer(G_OBJECT(status), reinterpret_cast<gpointer*>(&self->status));
    g_signal_connect(status, "size-changed", G_CALLBACK(on_status_icon_size), self);
    g_signal_connect(status, "notify::storage-type", G_CALLBACK(on_status_icon_image), self);
  }
  return status;
}

void sized_indicator_dispose(GObject* object) {
  auto* self = reinterpret_cast<SizedIndicator*>(object);
  if (self->image != nullptr) {
    g_signal_handlers_disconnect_by_data(self->image, self);
    g_object_remove_weak_pointer(G_OBJECT(self->image), reinterpret_cast<gpointer*>(&self->image));
    self->image = nullptr;
  }
  if (self->status != nullptr) {
    g_signal_handlers_disconnect_by_data(self->status, self);
    g_object_remove_weak_pointer(G_OBJECT(self->status),
                                 reinterpret_cast<gpointer*>(&self->status));
    self->status = nullptr;
  }
  G_OBJECT_CLASS(sized_indicator_parent_class)->dispose(object);
}

void sized_indicator_class_init(SizedIndicatorClass* klass) {
  APP_INDICATOR_CLASS(klass)->fallback = sized_fallback;
  G_OBJECT_CLASS(klass)->dispose = sized_indicator_dispose;
}

void sized_indicator_init(SizedIndicator* self) {
  self->icons = nullptr;
  self->status = nullptr;
  self->side = 0;
  self->image = nullptr;
  self->drawing = false;
}

}  // namespace

IndicatorTray::IndicatorTray(std::vector<IconImage> icons, std::span<const uint8_t> svg,
                             std::filesystem::path icon_dir)
    : m_state(std::make_unique<State>()) {
  m_state->icons = std::move(icons);
  m_state->svg = svg;
  m_state->icon_dir = std::move(icon_dir);
}

IndicatorTray::~IndicatorTray() = default;

namespace {

struct ItemData {
  IndicatorTray::State* state;
  std::string id;
};

// Writes one file of the icon theme folder, replacing what an earlier run left.
Result<> write_icon_file(const std::filesystem::path& folder, const std::string& name,
                         std::span<const uint8_t> bytes) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  const std::string file = (folder / name).string();
  glib::GErrorPtr error;
  if (!g_file_set_contents(file.c_str(), reinterpret_cast<const gchar*>(bytes.data()),
                           static_cast<gssize>(bytes.size()), glib::out(error)))
    return fail(std::string("cannot write the tray icon: ") + glib::message_of(error));
  return {};
}

// The icon under `icon_name` in `<dir>/hicolor`, whose folder layout GTK and the tray hosts
// read with the system's hicolor index.
Result<> write_icon_theme(const IndicatorTray::State& s, const std::string& icon_name) {
  const std::filesystem::path theme = s.icon_dir / "hicolor";
  for (const IconImage& image : s.icons) {
    const std::string size = std::to_string(image.size);
    TRY(write_icon_file(theme / (size + "x" + size) / "apps", icon_name + ".png", image.png));
  }
  if (!s.svg.empty()) TRY(write_icon_file(theme / "scalable" / "apps", icon_name + ".svg", s.svg));
  return {};
}

void fill_menu(GtkMenuShell* shell, const std::vector<TrayMenuItem>& items,
               IndicatorTray::State* state) {
  for (const TrayMenuItem& item : items) {
    GtkWidget* w = nullptr;
    switch (item.kind) {
      case TrayMenuItem::Kind::kSeparator:
        w = gtk_separator_menu_item_new();
        break;
      case TrayMenuItem::Kind::kSubmenu: {
        w = gtk_menu_item_new_with_label(item.text.c_str());
        GtkWidget* sub = gtk_menu_new();
        fill_menu(GTK_MENU_SHELL(sub), item.children, state);
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(w), sub);
        break;
      }
      case TrayMenuItem::Kind::kCheck:
        w = gtk_check_menu_item_new_with_label(item.text.c_str());
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(w), item.checked);
        break;
      case TrayMenuItem::Kind::kItem:
        w = gtk_menu_item_new_with_label(item.text.c_str());
        break;
    }
    gtk_widget_set_sensitive(w, item.enabled);
    if (item.kind == TrayMenuItem::Kind::kItem || item.kind == TrayMenuItem::Kind::kCheck) {
      // Connected after the check state is set, so building the menu reports nothing.
      g_signal_connect_data(
          w, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer data) {
            auto* d = static_cast<ItemData*>(data);
            if (d->state->menu_handler) d->state->menu_handler(d->id);
          }),
          new ItemData{state, item.id},
          [](gpointer data, GClosure*) { delete static_cast<ItemData*>(data); }, GConnectFlags(0));
    }
    gtk_widget_show(w);
    gtk_menu_shell_append(shell, w);
  }
}

}  // namespace

Result<> IndicatorTray::create(std::string_view id, std::string_view tooltip,
                               const std::vector<TrayMenuItem>& menu) {
  State& s = *m_state;
  if (s.indicator) return fail("the tray icon exists already");
  if (s.icons.empty()) return fail("번들 기본 창 아이콘을 찾을 수 없습니다");
  const std::string icon_name = std::string(id) + "-icon";
  TRY(write_icon_theme(s, icon_name));

  // Without a StatusNotifier host the indicator falls back to a status icon and looks for its
  // folder in the icon theme's search path with a loop that reads past the end of the list when
  // the folder is not there yet. With the folder already in the list, it stops on it.
  GtkIconTheme* theme = gtk_icon_theme_get_default();
  glib::GStrvPtr paths;
  gint path_count = 0;
  gtk_icon_theme_get_search_path(theme, glib::out(paths), &path_count);
  bool listed = false;
  for (gint i = 0; i < path_count; ++i) listed = listed || s.icon_dir == paths.get()[i];
  if (!listed) gtk_icon_theme_append_search_path(theme, s.icon_dir.c_str());

  // The icon set is this object's, so it outlives the indicator and its stand-in.
  auto* indicator = static_cast<SizedIndicator*>(g_object_new(
      sized_indicator_get_type(), "id", std::string(id).c_str(), "category", "ApplicationStatus",
      "icon-name", icon_name.c_str(), "icon-theme-path", s.icon_dir.c_str(), nullptr));
  indicator->icons = &s.icons;
  s.indicator.reset(APP_INDICATOR(indicator));
  // The item's title is what hosts show as its tooltip; the icon's description says it too.
  app_indicator_set_title(s.indicator.get(), std::string(tooltip).c_str());
  app_indicator_set_icon_full(s.indicator.get(), icon_name.c_str(), std::string(tooltip).c_str());
  app_indicator_set_status(s.indicator.get(), APP_INDICATOR_STATUS_ACTIVE);
  s.id = std::string(id);
  return set_menu(id, menu);
}

bool IndicatorTray::exists(std::string_view id) const {
  return m_state->indicator && m_state->id == id;
}

Result<> IndicatorTray::set_menu(std::string_view id, const std::vector<TrayMenuItem>& menu) {
  State& s = *m_state;
  if (!exists(id)) return fail("no tray icon with the id " + std::string(id));
  GtkWidget* gmenu = gtk_menu_new();
  fill_menu(GTK_MENU_SHELL(gmenu), menu, &s);
  app_indicator_set_menu(s.indicator.get(), GTK_MENU(gmenu));
  s.menu = gmenu;
  return {};
}

void IndicatorTray::set_menu_handler(std::function<void(const std::string&)> handler) {
  m_state->menu_handler = std::move(handler);
}

void IndicatorTray::set_click_handler(std::function<void(TrayClick)> handler) {
  m_state->click_handler = std::move(handler);
}

Result<> open_url_with_desktop(std::string_view url) {
  static constexpr const char* kCandidates[] = {"/usr/bin/xdg-open", "/usr/local/bin/xdg-open",
                                                "/bin/xdg-open"};
  const char* program = nullptr;
  for (const char* c : kCandidates) {
    if (::access(c, X_OK) == 0) {
      program = c;
      break;
    }
  }
  if (program == nullptr) return fail("xdg-open is not installed");
  std::string arg(url);
  char* argv[] = {const_cast<char*>(program), arg.data(), nullptr};
  glib::GErrorPtr error;
  if (!g_spawn_async(nullptr, argv, nullptr, G_SPAWN_STDOUT_TO_DEV_NULL, nullptr, nullptr, nullptr,
                     glib::out(error)))
    return fail(std::string("cannot open the URL: ") + glib::message_of(error));
  return {};
}

}  // namespace quillet::shell::gtk
