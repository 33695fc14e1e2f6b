#include "platform/message_box.h"

#include <gtk/gtk.h>

#include <cstdio>
#include <string>

namespace quillet::platform {
namespace {

class GtkWarningBox final : public MessageBox {
 public:
  void show_warning(std::string_view caption, std::string_view text) override {
    const std::string title(caption);
    const std::string body(text);
    if (!display_available()) {
      std::fprintf(stderr, "%s\n%s\n", title.c_str(), body.c_str());
      std::fflush(stderr);
      return;
    }
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_WARNING,
                                               GTK_BUTTONS_OK, "%s", body.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
    // Let the window actually disappear before start-up goes on or the process ends.
    while (gtk_events_pending()) gtk_main_iteration();
  }

 private:
  static bool display_available() {
    // The program runs on X11 only; choosing the backend before GTK opens a display.
    static const bool ok = [] {
      gdk_set_allowed_backends("x11");
      return gtk_init_check(nullptr, nullptr) == TRUE;
    }();
    return ok;
  }
};

}  // namespace

std::unique_ptr<MessageBox> make_linux_message_box() { return std::make_unique<GtkWarningBox>(); }

}  // namespace quillet::platform
