#pragma once

// The native share of the text catalogue: the sections "tray", "notification" and "startup" of
// the four built-in locale documents (locales/*.json, the same documents the front end reads).
// They are parsed once, at the first lookup from any thread, and read-only afterwards.
//
// Lookup falls back from an empty text in the chosen locale to English, then to the key's dotted
// name. A document that does not parse into the native records writes one diagnostic and gives
// all of its native texts as empty, so they come from English.

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "i18n/app_locale.h"

namespace quillet::shell {
class App;
}

namespace quillet::app {

// The 26 native texts, in record order: tray, notification, startup, editMenu.
enum class TextKey {
  TrayToggleDashboard,
  TrayToggleCompanion,
  TrayQuit,
  TrayGameMode,
  TrayGameModeOff,
  TrayGameModeAuto,
  TrayGameModeAlways,
  NotificationTimerTitle,
  NotificationTimerCompleted,
  NotificationFocusTitle,
  NotificationFocusCompleted,
  NotificationBreakCompleted,
  StartupNewerData,
  StartupStoreInstalled,
  StartupStoreDataMoved,
  StartupStoreDataKept,
  StartupStoreDataDeferred,
  StartupStoreDataFailed,
  StartupNsisRunning,
  StartupNsisInstalled,
  StartupNsisBackedUp,
  StartupNsisBackupFailed,
  EditMenuCut,
  EditMenuCopy,
  EditMenuPaste,
  EditMenuSelectAll,
};

inline constexpr size_t kTextKeyCount = 26;

// "tray.quit", "startup.nsisBackupFailed", ...
std::string_view text_key_name(TextKey key);
// The key of a dotted name, or none.
std::optional<TextKey> text_key_of(std::string_view dotted);

struct LocaleDocument {
  AppLocale locale;
  std::string_view document;  // JSON text
};

// The parsed catalogue: four entries in locale order, each with its 26 texts (empty when the
// document failed).
class Catalog {
 public:
  // Parses each document; a failing one writes "로케일 카탈로그 파싱 실패(<Name>): <reason>".
  static Catalog parse(std::span<const LocaleDocument> documents);

  // The text with the fallbacks: chosen locale, then English, then the dotted name.
  std::string_view text(AppLocale locale, TextKey key) const;

  // The distinct per-locale paragraphs of the keys (joined with "\n"), in locale order.
  std::vector<std::string> distinct_paragraphs(std::span<const TextKey> keys) const;

 private:
  struct Entry {
    AppLocale locale;
    std::array<std::string, kTextKeyCount> texts;
  };
  std::vector<Entry> m_entries;
};

// The four built-in documents, En, Ko, Ja, ZhHans.
std::span<const LocaleDocument> built_in_locale_documents();

// The catalogue of the built-in documents, built at the first call.
const Catalog& built_in_catalog();

// `built_in_catalog().text(locale, key)`; the view lives until the process exits.
std::string_view catalog_text(AppLocale locale, TextKey key);

// Shows one toast (a completed timer, focus stage or break) in the current app locale; a failure
// to show it is dropped. Any thread.
void show_notification(shell::App& app, TextKey title, TextKey body);

// The distinct texts of one key across the four locales, in locale order.
std::vector<std::string> startup_texts(TextKey key);
// The distinct per-locale paragraphs of the keys across the four locales.
std::vector<std::string> startup_texts_of(std::span<const TextKey> keys);

}  // namespace quillet::app
