/*
 * Maps a NotificationText value to a catalogue key, looks the key up in the application's current
 * locale and hands the resulting strings to the notification service. The locale is read afresh
 * for each text, so a change takes effect from the next lookup.
 */
#include "timer/notification_texts.h"

#include "i18n/app_locale.h"
#include "i18n/catalog.h"
#include "shell/app.h"

namespace quillet::timer {
namespace {

app::TextKey catalog_key(NotificationText key) {
  switch (key) {
    case NotificationText::kTimerTitle:
      return app::TextKey::NotificationTimerTitle;
    case NotificationText::kTimerCompleted:
      return app::TextKey::NotificationTimerCompleted;
    case NotificationText::kFocusTitle:
      return app::TextKey::NotificationFocusTitle;
    case NotificationText::kFocusCompleted:
      return app::TextKey::NotificationFocusCompleted;
    case NotificationText::kBreakCompleted:
      return app::TextKey::NotificationBreakCompleted;
  }
  // Reached only by a value outside the enumerators, which then gets the timer title.
  return app::TextKey::NotificationTimerTitle;
}

}  // namespace

std::string notification_text(shell::App& app, NotificationText key) {
  return std::string(app::catalog_text(app::current_app_locale(app), catalog_key(key)));
}

void show_notification(shell::App& app, NotificationText title, NotificationText body) {
  (void)app.notifications().show(notification_text(app, title), notification_text(app, body));
}

}  // namespace quillet::timer
