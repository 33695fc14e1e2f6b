/*
 * Shows a GTK file chooser as the game picker and supplies it, with the X11 probe, to the start-up
 * of game mode. `pick` builds the dialog, ties it to the owner window, hands the callback to the
 * response signal and returns while the dialog is still open. The main loop later runs
 * `on_response`, which reads the choice, closes the dialog and gives the answer.
 */
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include "game_mode/game_mode.h"
#include "game_mode/game_picker.h"
#include "platform/linux/glib_handles.h"

namespace quillet::game_mode {
namespace {

struct PendingPick {
  std::move_only_function<void(PickOutcome)> done;
};

// Owns `pending` from here, so the callback is freed on return. Cancel, closing the window and an
// accept without a file name all leave the outcome at "nothing picked".
void on_response(GtkDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<PendingPick> pending(static_cast<PendingPick*>(data));
  PickOutcome outcome = std::optional<std::string>{};
  if (response == GTK_RESPONSE_ACCEPT) {
    if (const glib::GCharPtr name{gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))}) {
      outcome = std::optional<std::string>(name.get());
    }
  }
  // The name has to be read before this call, which ends the chooser; the callback then runs with
  // the dialog already destroyed.
  gtk_widget_destroy(GTK_WIDGET(dialog));
  pending->done(std::move(outcome));
}

// Keeps the dialog above its owner, which is known here only by its X window id.
void set_owner(GtkWidget* dialog, uint64_t owner) {
  GdkDisplay* display = gdk_display_get_default();
  if (owner == 0 || display == nullptr || !GDK_IS_X11_DISPLAY(display)) return;
  // Realizing creates the GdkWindow that carries the transient hint; before it
  // gtk_widget_get_window returns null.
  gtk_widget_realize(dialog);
  const glib::GObjectPtr<GdkWindow> foreign(
      gdk_x11_window_foreign_new_for_display(display, static_cast<Window>(owner)));
  if (!foreign) return;
  gdk_window_set_transient_for(gtk_widget_get_window(dialog), foreign.get());
}

class GtkGamePicker final : public GamePicker {
 public:
  void pick(uint64_t owner, std::move_only_function<void(PickOutcome)> done) override {
    GtkWidget* dialog =
        gtk_file_chooser_dialog_new(nullptr, nullptr, GTK_FILE_CHOOSER_ACTION_OPEN, "_Cancel",
                                    GTK_RESPONSE_CANCEL, "_Open", GTK_RESPONSE_ACCEPT, nullptr);
    // The one case in which `done` runs before `pick` returns.
    if (dialog == nullptr) {
      done(std::unexpected(std::string("게임 파일 선택 실패: 1")));
      return;
    }
    // Linux programs have no common extension: the first filter shows the files that may be
    // run; Windows games run through a compatibility layer and any file stay a choice away.
    GtkFileFilter* programs = gtk_file_filter_new();
    gtk_file_filter_set_name(programs, "Programs");
    gtk_file_filter_add_custom(
        programs, GTK_FILE_FILTER_FILENAME,
        +[](const GtkFileFilterInfo* info, gpointer) -> gboolean {
          // A directory that may be entered passes the executable test as well, hence the separate
          // directory test.
          return info->filename != nullptr &&
                 g_file_test(info->filename, G_FILE_TEST_IS_EXECUTABLE) &&
                 !g_file_test(info->filename, G_FILE_TEST_IS_DIR);
        },
        nullptr, nullptr);
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), programs);
    GtkFileFilter* exe = gtk_file_filter_new();
    gtk_file_filter_set_name(exe, "Windows programs (*.exe)");
    // Patterns are case-sensitive, so both usual spellings are listed.
    gtk_file_filter_add_pattern(exe, "*.exe");
    gtk_file_filter_add_pattern(exe, "*.EXE");
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), exe);
    GtkFileFilter* all = gtk_file_filter_new();
    gtk_file_filter_set_name(all, "All files");
    gtk_file_filter_add_pattern(all, "*");
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), all);
    gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(dialog), TRUE);
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    set_owner(dialog, owner);
    // A C signal carries only a raw pointer; `on_response` takes the ownership back.
    auto* pending = new PendingPick{std::move(done)};
    g_signal_connect(dialog, "response", G_CALLBACK(on_response), pending);
    gtk_widget_show(dialog);
  }
};

}  // namespace

std::shared_ptr<GamePicker> make_gtk_game_picker() { return std::make_shared<GtkGamePicker>(); }

// The fields not set here keep their defaults: a null clock and a started ticker.
void load_game_mode(shell::App& app, TrayRefresher refresh_tray) {
  GameModePlatform platform;
  platform.probe = platform::make_x11_foreground_probe();
  platform.picker = make_gtk_game_picker();
  platform.refresh_tray = std::move(refresh_tray);
  load_game_mode(app, std::move(platform));
}

}  // namespace quillet::game_mode
