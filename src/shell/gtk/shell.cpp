#include "shell/gtk/shell.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>

#include "platform/pointer_motion.h"
#include "runtime/diagnostics.h"
#include "shell/gtk/shell_impl.h"

namespace quillet::shell::gtk {

namespace {

constexpr const char* kScheme = "quillet";
// The engine's memory thresholds: its unused caches and the free pages of its heaps go from
// 132 MB of a process on; decoded images and compiled scripts only from 360 MB on.
constexpr guint kMemoryLimitMb = 400;
constexpr double kTrimThreshold = 0.33;
constexpr double kStrictThreshold = 0.9;
// Sent to a window alone: what its page is to say it has handled before held input goes on.
constexpr std::string_view kInputWantedEvent = "shell:input-wanted";

}  // namespace

fs::path data_home() {
  if (const char* d = std::getenv("XDG_DATA_HOME"); d && *d == '/') return d;
  const char* home = std::getenv("HOME");
  return fs::path(home && *home ? home : "/tmp") / ".local" / "share";
}

fs::path cache_home() {
  if (const char* d = std::getenv("XDG_CACHE_HOME"); d && *d == '/') return d;
  const char* home = std::getenv("HOME");
  return fs::path(home && *home ? home : "/tmp") / ".cache";
}

Shell::Impl::~Impl() {
  instance.reset();
  if (composited_handler) g_signal_handler_disconnect(gdk_screen_get_default(), composited_handler);
  if (held_pages_limit) g_source_remove(held_pages_limit);
  for (const auto& label : std::vector<std::string>(order)) {
    if (WindowSlot* s = find(label)) {
      s->closing = true;
      gtk_widget_destroy(s->window);
    }
  }
  if (early_slot) gtk_widget_destroy(early_slot->window);
  early_slot.reset();
  early_view.reset();
  first_view.reset();
  context.reset();
  if (runtime) runtime->shutdown();
}

// ---------------------------------------------------------------------------------------------

namespace {

// The driver's first browsing context is an existing window: the views are already
// automation-controlled.
WebKitWebView* automation_view(WebKitAutomationSession*, gpointer data) {
  auto* impl = static_cast<Shell::Impl*>(data);
  for (const auto& label : impl->labels()) return impl->find(label)->view;
  return nullptr;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* impl = static_cast<Shell::Impl*>(data);
  const Handle<WebKitApplicationInfo, webkit_application_info_unref> info(
      webkit_application_info_new());
  webkit_application_info_set_name(info.get(), impl->manifest.product_name.c_str());
  webkit_application_info_set_version(info.get(), 1, 0, 0);
  webkit_automation_session_set_application_info(session, info.get());
  g_signal_connect(session, "create-web-view", G_CALLBACK(automation_view), impl);
}

}  // namespace

namespace {

// Every window, dialogs included, carries the set, so the window manager, task bar and switcher
// each take the size they draw at instead of scaling one image. Up to 128 px: with the 256 px
// image the window property would outgrow an X request, and GDK would drop it.
constexpr int kLargestWindowIcon = 128;

void use_icon_set_for_every_window(const std::vector<IconImage>& set) {
  std::vector<GObjectPtr<GdkPixbuf>> images;
  GList* list = nullptr;
  for (const IconImage& image : set) {
    if (image.size > kLargestWindowIcon) continue;
    GObjectPtr<GdkPixbuf> pixbuf = icon_pixbuf(image);
    if (pixbuf == nullptr) {
      diagnostic("the " + std::to_string(image.size) + " px app icon does not decode");
      continue;
    }
    list = g_list_append(list, pixbuf.get());
    images.push_back(std::move(pixbuf));
  }
  gtk_window_set_default_icon_list(list);
  g_list_free(list);
}

}  // namespace

Result<std::unique_ptr<Shell>> Shell::create(Manifest manifest, std::vector<std::string> arguments,
                                             WindowRoles roles) {
  auto permissions = TRY(PermissionTable::resolve(manifest.grants));

  const Handle<char, ::free> cwd(::getcwd(nullptr, 0));
  Handover mine{std::move(arguments), cwd ? cwd.get() : ""};
  auto claim = SingleInstance::claim(SingleInstance::default_dir(manifest.identifier), mine);
  if (!claim) return std::unexpected(claim.error());
  if (std::holds_alternative<SingleInstance::HandedOver>(*claim)) return std::unique_ptr<Shell>();

  // Positions, the foreground query and the cursor need X11.
  gdk_set_allowed_backends("x11");
  if (!gtk_init_check(nullptr, nullptr)) return fail("cannot open the display");
  g_set_prgname("quillet");
  g_set_application_name(manifest.product_name.c_str());
  use_icon_set_for_every_window(builtin_icon_set());

  auto impl = std::make_unique<Impl>(std::move(manifest), std::move(roles), std::move(permissions));
  Impl* p = impl.get();
  p->instance = std::move(std::get<0>(*claim));

  const char* automation = std::getenv("QUILLET_AUTOMATION");
  p->automation = automation != nullptr && std::string_view(automation) == "1";
  p->composited = gdk_screen_is_composited(gdk_screen_get_default());
  // A compositor may start after us (launch at login) or stop: the transparent windows follow.
  p->composited_handler = g_signal_connect(gdk_screen_get_default(), "composited-changed",
                                           G_CALLBACK(+[](GdkScreen*, gpointer data) {
                                             static_cast<Impl*>(data)->on_composited_changed();
                                           }),
                                           p);

  p->stores = std::make_unique<StoreFiles>([p] { return p->data_dir(); });
  if (auto dir = p->data_dir()) {
    p->saved_states = read_window_states(*dir / kWindowStateFile, p->roles);
    p->resting_figures = read_resting_figures(*dir / kRestingFigureFile);
  }
  p->theme = p->stored_theme();
  // Nello first: the web engine's start (loading its graphics drivers above all) takes longer
  // than everything else before the loop.
  p->show_first_picture();
  // Setting it has the toolkit read its theme again; his window draws nothing of it.
  set_toolkit_theme(p->theme);

  // The engine checks each of its processes' memory every 30 s against thresholds made for a
  // browser (a third and half of the machine's memory, up to 3 GB). Ours settle at ~200 MiB, and
  // from a check over the lower threshold on the engine drops its unused caches and hands the free
  // pages of its heaps back (~20 MiB of the web process, left over from the start's drawing). The
  // upper one, at which it would also drop decoded images and compiled scripts, stays well above
  // what the pages need. The network process's settings are set before any data manager exists.
  // QUILLET_MEMORY_PRESSURE=0 keeps the engine's own (the companion bench measures the share so).
  const char* pressure_env = std::getenv("QUILLET_MEMORY_PRESSURE");
  WebKitMemoryPressureSettings* pressure = nullptr;
  if (pressure_env == nullptr || std::string_view(pressure_env) != "0") {
    pressure = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_memory_limit(pressure, kMemoryLimitMb);
    webkit_memory_pressure_settings_set_conservative_threshold(pressure, kTrimThreshold);
    webkit_memory_pressure_settings_set_strict_threshold(pressure, kStrictThreshold);
    webkit_website_data_manager_set_memory_pressure_settings(pressure);
  }
  const std::string data = (data_home() / p->manifest.identifier / "webview").string();
  const std::string cache = (cache_home() / p->manifest.identifier / "webview").string();
  const GObjectPtr<WebKitWebsiteDataManager> data_manager(webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr));
  p->context.reset(WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager",
                                                   data_manager.get(), "memory-pressure-settings",
                                                   pressure, nullptr)));
  if (pressure != nullptr) webkit_memory_pressure_settings_free(pressure);
  WebKitWebContext* context = p->context.get();
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  // The pages' "system language" is the desktop's list (LANGUAGE first), not the locale alone.
  if (const auto tags = desktop_language_tags(); !tags.empty()) {
    std::vector<const gchar*> list;
    for (const auto& t : tags) list.push_back(t.c_str());
    list.push_back(nullptr);
    webkit_web_context_set_preferred_languages(context, list.data());
  }
  webkit_web_context_register_uri_scheme(context, kScheme, on_scheme_request, p, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
  if (p->automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), p);
  }
  p->start_web_process();

  p->runtime = std::make_unique<rt::Runtime>();
  p->toasts = std::make_unique<DbusNotifications>(p->manifest.product_name, p->main);
  fs::path icon_dir = SingleInstance::default_dir(p->manifest.identifier) / "icons";
  p->tray = std::make_unique<IndicatorTray>(builtin_icon_set(), builtin_icon_svg(), icon_dir);

  std::unique_ptr<Shell> shell(new Shell(std::move(impl)));
  p->owner = shell.get();
  p->ops.app = shell.get();
  p->ops.permissions = &p->permissions;
  p->ops.opener_allow = p->manifest.opener_allow;
  p->ops.opener_deny = p->manifest.opener_deny;
  p->ops.create_window = [p](WindowConfig c) { return p->create_window(std::move(c)); };
  p->ops.open_url = [](std::string_view url) { return open_url_with_desktop(url); };
  p->ops.intercept_close = [p](std::string_view label, bool on) -> Result<> {
    WindowSlot* s = TRY(p->need(label));
    s->page_handles_close = on;
    return {};
  };
  p->ops.watch_pointer_motion = [p](std::string_view label) -> Result<> {
    if (!p->pointer_watch) {
      p->pointer_watch =
          std::make_unique<PointerWatch>(platform::make_x11_pointer_motion_watch(), *p, p->main);
    }
    return p->pointer_watch->arm(label);
  };
  p->ops.delivered_keys = p->delivered_keys;
  p->ordered_input = std::make_unique<OrderedInput>(
      p->delivered_keys, [p](std::string_view label, InputOrder::Counts want) {
        p->emit_to(label, kInputWantedEvent, Json{{"keys", want.keys}, {"presses", want.presses}});
      });
  p->ops.input_handled = [p](std::string_view label, InputOrder::Counts handled) {
    p->ordered_input->on_handled(label, handled);
  };
  p->ops.paint_figure = [p](std::string_view label, FigureFrame frame) -> Result<> {
    WindowSlot* s = TRY(p->need(label));
    if (!s->figure) return fail("the shell cannot paint the figure");
    if (frame.images.empty()) {
      s->figure->clear();
      return {};
    }
    TRY(s->figure->show(std::move(frame)));
    // His page's own picture replaces the resting one in the same draw: kept on top until the
    // view has painted, a resting picture of another pose (he turns to a cursor near him, he
    // breathes) showed him twice.
    p->drop_resting_figure(*s);
    return {};
  };
  p->ops.keep_resting_figure = [p](std::string_view label, FigureFrame frame) -> Result<> {
    WindowSlot* s = TRY(p->need(label));
    return p->keep_resting_figure(*s, std::move(frame));
  };
  p->ops.set_input_region = [p](std::string_view label, std::vector<CssRect> rects) -> Result<> {
    WindowSlot* s = TRY(p->need(label));
    s->input_rects = std::move(rects);
    if (!s->priming) apply_input_shape(s->window, s->view, s->click_through, s->input_rects);
    return {};
  };
  p->ops.system_theme = system_theme;
  p->ops.system_locale = system_locale;

  // Read off the main thread: a silent or slow client holds up no window.
  auto listening = p->instance->start_listening([p](Handover h) {
    p->main.post([p, h = std::move(h)]() mutable {
      if (p->second_instance_handler)
        p->second_instance_handler(std::move(h.arguments), std::move(h.working_dir));
    });
  });
  if (!listening) diagnostic("a second start cannot be heard: " + listening.error().message);
  return shell;
}

Shell::Shell(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
Shell::~Shell() = default;

void Shell::set_invoke_handler(InvokeHandler handler) {
  m_impl->invoke_handler = std::move(handler);
}
void Shell::set_setup_hook(SetupHook hook) { m_impl->setup_hook = std::move(hook); }
void Shell::set_window_event_handler(WindowEventHandler handler) {
  m_impl->window_event_handler = std::move(handler);
}
void Shell::set_second_instance_handler(SecondInstanceHandler handler) {
  m_impl->second_instance_handler = std::move(handler);
}
void Shell::set_termination_handler(std::function<void()> handler) {
  m_impl->termination_handler = std::move(handler);
}
void Shell::set_edit_menu_labels(EditMenuLabelSource labels) {
  m_impl->edit_menu_labels = std::move(labels);
}
void Shell::reserve_store_file(std::string name) {
  m_impl->ops.reserved_store_files.push_back(std::move(name));
}

int Shell::run() {
  Impl* p = m_impl.get();
  // A session that ends (logout, shutdown) sends SIGTERM: the handler leaves through the
  // program's own exit, and hears a second signal too.
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    g_unix_signal_add(
        sig,
        [](gpointer data) -> gboolean {
          auto* shell = static_cast<Shell*>(data);
          if (shell->m_impl->termination_handler) {
            shell->m_impl->termination_handler();
          } else {
            shell->exit(0);
          }
          return G_SOURCE_CONTINUE;
        },
        this);
  }
  // The loop's ready notification: the manifest's windows, hidden, in order (the page that loads
  // first ahead of the others); then setup.
  p->main.post([this, p] {
    p->holding_pages = std::ranges::any_of(p->manifest.windows, [p](const WindowConfig& c) {
      return c.create && p->roles.of(c.label).loads_first;
    });
    for (const WindowConfig& c : p->manifest.windows) {
      if (!c.create) continue;
      if (auto r = p->create_window(c, p->holding_pages && !p->roles.of(c.label).loads_first); !r) {
        diagnostic("cannot create the window " + c.label + ": " + r.error().message);
        exit(1);
        return;
      }
    }
    if (p->holding_pages) {
      p->held_pages_limit = g_timeout_add(kHeldPagesLimitMs, release_held_pages_now, p);
    }
    if (p->setup_hook) {
      if (auto r = p->setup_hook(*this); !r) {
        diagnostic("setup failed: " + r.error().message);
        exit(1);
      }
    }
  });
  gtk_main();
  return p->exit_status;
}

void Shell::exit(int status) {
  Impl* p = m_impl.get();
  auto finish = [p, status] {
    if (p->quitting) return;
    p->quitting = true;
    p->exit_status = status;
    // The services' exit work: window state once more (failure ignored), then the stores.
    if (auto r = p->save_window_state(kWindowStateMask); !r)
      diagnostic("window state not saved: " + r.error().message);
    if (auto r = p->stores->save_all(); !r)
      diagnostic("store files not saved: " + r.error().message);
    gtk_main_quit();
  };
  if (p->main.is_current()) {
    finish();
  } else {
    p->main.post(finish);
  }
}

const Manifest& Shell::manifest() const { return m_impl->manifest; }
Events& Shell::events() { return *m_impl; }
Windows& Shell::windows() { return *m_impl; }
Stores& Shell::stores() { return *m_impl->stores; }
Notifications& Shell::notifications() { return *m_impl->toasts; }
Tray& Shell::tray() { return *m_impl->tray; }
MainThread& Shell::main_thread() { return m_impl->main; }
rt::Runtime& Shell::runtime() { return *m_impl->runtime; }
SharedState& Shell::state() { return m_impl->shared; }
Result<std::filesystem::path> Shell::app_data_dir() { return m_impl->data_dir(); }
std::string Shell::version() const { return m_impl->manifest.version; }
Result<> Shell::save_window_state(uint32_t flags) { return m_impl->save_window_state(flags); }
std::vector<std::string> Shell::updater_endpoints() const {
  return m_impl->manifest.updater.endpoints;
}
std::string Shell::updater_pubkey() const { return m_impl->manifest.updater.pubkey; }

}  // namespace quillet::shell::gtk
