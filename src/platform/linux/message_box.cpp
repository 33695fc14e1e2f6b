#include <gtk/gtk.h>

#include <cstdio>
#include <string>

#include "platform/message_box.h"

namespace quillet::platform {
namespace {

class GtkMessageBox final : public MessageBox {
 public:
  void show_warning(std::string_view caption, std::string_view text) override {
    const std::string body(text);
    // Start-up notices come before the shell initialises GTK; gtk_init_check may run again.
    if (!gtk_init_check(nullptr, nullptr)) {
      std::fprintf(stderr, "%.*s\n%s\n", static_cast<int>(caption.size()), caption.data(), body.c_str());
      return;
    }
    GtkWidget* dialog =
        gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_WARNING, GTK_BUTTONS_OK, "%s", body.c_str());
    const std::string title(caption);
    gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
    // Let the unmap reach the display before the caller goes on (often to end the process).
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
  }
};

}  // namespace

std::unique_ptr<MessageBox> make_system_message_box() { return std::make_unique<GtkMessageBox>(); }

}  // namespace quillet::platform
