#pragma once

// The catalogue's "notification" texts in the application's current locale, for the toasts of
// a completed timer, focus stage or break. Any thread.

#include <string>

namespace quillet::shell {
class App;
}

namespace quillet::timer {

enum class NotificationText {
  kTimerTitle,
  kTimerCompleted,
  kFocusTitle,
  kFocusCompleted,
  kBreakCompleted
};

// The text in the current locale, else the default locale's, else the dotted key itself.
std::string notification_text(shell::App& app, NotificationText key);

// Shows one toast; a failure to show it is dropped.
void show_notification(shell::App& app, NotificationText title, NotificationText body);

}  // namespace quillet::timer
