#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "app/dispatcher.h"
#include "app/setup.h"
#include "app/startup_notices.h"
#include "app/window_roles.h"
#include "db/database.h"
#include "desktop/autostart.h"
#include "desktop/exit_coordinator.h"
#include "desktop/window_ops.h"
#include "game_mode/game_mode.h"
#include "i18n/catalog.h"
#include "platform/known_folders.h"
#include "platform/message_box.h"
#include "runtime/diagnostics.h"
#include "runtime/runtime.h"
#include "shell/gtk/shell.h"
#include "shell/manifest.h"
#include "shell/shared_state.h"
#include "store_coexist/coexistence.h"
#include "store_coexist/install_channel.h"
#include "store_handoff/handoff.h"

namespace quillet {
namespace {

constexpr size_t kContextStackBytes = 8 * 1024 * 1024;

// The application context (the manifest with its windows, grants and assets) is built on a
// thread of its own with an 8 MiB stack; the main thread waits for it.
std::optional<Result<shell::Manifest>> build_context() {
  struct Job {
    std::optional<Result<shell::Manifest>> result;
  } job;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextStackBytes);
  pthread_t thread;
  auto body = +[](void* arg) -> void* {
    pthread_setname_np(pthread_self(), "quillet-context");
    static_cast<Job*>(arg)->result = shell::builtin_manifest();
    return nullptr;
  };
  const int created = pthread_create(&thread, &attr, body, &job);
  pthread_attr_destroy(&attr);
  if (created != 0) return std::nullopt;
  pthread_join(thread, nullptr);
  return std::move(job.result);
}

void on_invoke(commands::Call call, shell::Reply reply) {
  app::Invocation invocation{std::move(call), std::move(reply)};
  if (app::handle_invoke(invocation)) return;
  invocation.reply(std::unexpected("command not found: " + invocation.call.name));
}

std::shared_ptr<app::Autostart> make_autostart() {
  auto autostart = std::make_shared<app::Autostart>();
  autostart->packaged = store_coexist::is_packaged_app();
  auto config = platform::xdg_config_home();
  auto executable = platform::current_executable();
  if (config && executable) {
    // The entry's icon goes into the user's own icon theme, where the desktop looks its name up.
    platform::EntryIcon icon;
    if (auto data = platform::make_linux_known_folders()->roaming_app_data()) {
      icon.data_home = *data;
      for (const shell::IconImage& image : shell::builtin_icon_set())
        icon.pngs.emplace_back(image.size, image.png);
      icon.svg = shell::builtin_icon_svg();
    }
    autostart->login = platform::make_xdg_login_start(*config, *executable, std::move(icon));
  } else {
    autostart->login = std::make_shared<app::UnavailableLoginStart>(
        !config ? config.error().message : executable.error().message);
  }
  return autostart;
}

// The whole life of the process: start-up checks, the shell, the event loop. Answers the exit
// status when the start is refused or the loop ends.
int run() {
  // The pages' script heaps are small: one garbage-collection marker does their work without
  // waking seven helper threads on every collection (about 140 wake-ups a second with Nello
  // shown). Set before any thread starts, so the web process inherits it; a user's own value stays.
  setenv("JSC_numberOfGCMarkers", "1", 0);
  // With no GPU, Mesa's software rasterizer starts one thread per core in each process and wakes
  // them all for every frame, however small: Nello breathing woke eight of them ~200 times a
  // second each. Rasterizing in the drawing thread itself does his frames with a third of the
  // wake-ups and no more CPU. Ignored by a hardware driver; a user's own value stays.
  setenv("LP_NUM_THREADS", "0", 0);
  // Each view that paints on the GPU keeps a Skia GPU context with caches of its own: with the
  // quick panels primed that held ~100 MiB of the web process, on the software rasterizer all of
  // it in our memory. Our pages are small and mostly still, so painting them on the CPU costs no
  // more (the composited layers, and with them the see-through windows, stay as they are). A
  // user's own value, 0 included, stays.
  setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", 0);

  auto message_box = platform::make_linux_message_box();
  app::CatalogStartupNotices notices(*message_box);

  // The install channel is settled before anything is built.
  if (store_coexist::is_store_package_installed()) {
    store_handoff::hand_over_to_store_app(notices);
    return 0;
  }
  if (store_coexist::is_packaged_app() && !store_coexist::check_store_coexistence(notices))
    return 0;

  auto context = build_context();
  if (!context) {
    std::fputs("Quillet: cannot create the thread with the 8 MiB stack that builds the context\n",
               stderr);
    return 1;
  }
  if (!*context) {
    diagnostic("Quillet: the generated context failed during creation: " +
               context->error().message);
    return 101;
  }

  auto built = shell::gtk::Shell::create(std::move(**context), {}, app::window_roles());
  if (!built) {
    std::fprintf(stderr, "Quillet: the application cannot be built: %s\n",
                 built.error().message.c_str());
    return 1;
  }
  // Another copy runs: it was handed this start and brings its companion forward.
  if (*built == nullptr) return 0;
  auto& shell = **built;

  shell.state().manage(make_autostart());

  auto data_dir = shell.app_data_dir();
  auto opened = shell.runtime().block_on(db::open_database(data_dir, shell.runtime()));
  if (!opened) {
    const auto& error = opened.error();
    if (error.kind == db::DatabaseOpenError::Kind::kUnknownMigration) {
      diagnostic(db::newer_database_diagnostic(error.version));
      app::show_newer_data_notice(*message_box);
      return 0;
    }
    diagnostic(db::open_failure_diagnostic(error));
    return 1;
  }
  shell.state().manage(std::move(*opened));

  shell.set_window_event_handler(
      [&shell](const std::string& label, shell::gtk::WindowEvent& event) {
        using Kind = shell::gtk::WindowEvent::Kind;
        if (event.kind == Kind::kCloseRequested) {
          event.prevent_close =
              app::on_window_close_requested(shell, label) == app::CloseDecision::kPrevent;
        } else if (event.kind == Kind::kDestroyed) {
          app::on_window_destroyed(shell, label);
        }
      });
  // Game mode changes only through its command, which knows which window may change it.
  shell.reserve_store_file(game_mode::kStoreFile);
  shell.set_setup_hook([](shell::gtk::Shell& s) { return app::setup_app(s); });
  shell.set_invoke_handler(on_invoke);
  shell.set_edit_menu_labels([&shell] {
    const app::AppLocale locale = app::current_app_locale(shell);
    using app::TextKey;
    return shell::EditMenuLabels{
        std::string(app::catalog_text(locale, TextKey::EditMenuCut)),
        std::string(app::catalog_text(locale, TextKey::EditMenuCopy)),
        std::string(app::catalog_text(locale, TextKey::EditMenuPaste)),
        std::string(app::catalog_text(locale, TextKey::EditMenuSelectAll))};
  });
  shell.set_second_instance_handler([&shell](std::vector<std::string> arguments, std::string cwd) {
    app::on_second_instance(shell, arguments, cwd);
  });
  shell.set_termination_handler([&shell] { app::request_app_termination(shell); });
  const int status = shell.run();
  // Ended by a second signal while an exit was under way: what was saved is on disk, and the
  // exit's own work still runs on the runtime, so end here instead of unwinding under it.
  if (auto coordinator = shell.state().get<app::ExitCoordinator>();
      coordinator && coordinator->forced()) {
    std::fflush(nullptr);
    std::_Exit(status);
  }
  return status;
}

}  // namespace
}  // namespace quillet

int main() { return quillet::run(); }
