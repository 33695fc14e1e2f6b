#include "shell/gtk/services.h"

#include <gio/gio.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <unistd.h>

#include <deque>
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

bool GlibMainThread::every(std::chrono::milliseconds period, Tick tick) {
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
  std::vector<uint8_t> icon;
  std::filesystem::path icon_dir;
  glib::GObjectPtr<AppIndicator> indicator;
  std::string id;
  GtkWidget* menu = nullptr;
  std::function<void(const std::string&)> menu_handler;
  std::function<void(TrayClick)> click_handler;
};

IndicatorTray::IndicatorTray(std::span<const uint8_t> icon, std::filesystem::path icon_dir)
    : m_state(std::make_unique<State>()) {
  m_state->icon.assign(icon.begin(), icon.end());
  m_state->icon_dir = std::move(icon_dir);
}

IndicatorTray::~IndicatorTray() = default;

namespace {

struct ItemData {
  IndicatorTray::State* state;
  std::string id;
};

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
  if (s.icon.size() != 32 * 32 * 4) return fail("번들 기본 창 아이콘을 찾을 수 없습니다");
  std::error_code ec;
  std::filesystem::create_directories(s.icon_dir, ec);
  const glib::GObjectPtr<GdkPixbuf> pixbuf(gdk_pixbuf_new_from_data(
      s.icon.data(), GDK_COLORSPACE_RGB, TRUE, 8, 32, 32, 32 * 4, nullptr, nullptr));
  const std::string icon_name = std::string(id) + "-icon";
  const std::string file = (s.icon_dir / (icon_name + ".png")).string();
  glib::GErrorPtr error;
  if (!gdk_pixbuf_save(pixbuf.get(), file.c_str(), "png", glib::out(error), nullptr))
    return fail(std::string("cannot write the tray icon: ") + glib::message_of(error));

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

  s.indicator.reset(app_indicator_new_with_path(std::string(id).c_str(), icon_name.c_str(),
                                                APP_INDICATOR_CATEGORY_APPLICATION_STATUS,
                                                s.icon_dir.c_str()));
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
