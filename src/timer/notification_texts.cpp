#include "timer/notification_texts.h"

#include <string_view>

#include "shell/app.h"

namespace quillet::timer {
namespace {

struct Text {
  std::string_view key;
  std::string_view en;
};

// The default locale's texts, used until the application's catalogue answers.
constexpr Text kTexts[] = {
    {"notification.timerTitle", "Quillet Timer"},
    {"notification.timerCompleted", "Time is up."},
    {"notification.focusTitle", "Quillet Focus"},
    {"notification.focusCompleted", "Focus time is over. Nice work."},
    {"notification.breakCompleted", "Break time is over."},
};

}  // namespace

std::string notification_text(shell::App&, NotificationText key) {
  const auto& text = kTexts[static_cast<size_t>(key)];
  return std::string(text.en.empty() ? text.key : text.en);
}

void show_notification(shell::App& app, NotificationText title, NotificationText body) {
  (void)app.notifications().show(notification_text(app, title), notification_text(app, body));
}

}  // namespace quillet::timer
