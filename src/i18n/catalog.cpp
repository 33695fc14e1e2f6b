/*
 * Turns the embedded locale documents into a table of native texts and answers look-ups in it. The
 * built-in catalogue is parsed once from the linked bytes; each document becomes one entry whose
 * texts are indexed by the numeric value of TextKey. A single text goes through the fallback chain
 * in Catalog::text, and the start-up paragraphs are built on that same look-up, so they share its
 * fallbacks. Notifications first read the current locale from the app's shared state.
 */
#include "i18n/catalog.h"

#include <nlohmann/json.hpp>

#include "json/decode.h"
#include "runtime/diagnostics.h"
#include "shell/app.h"

// The locale documents are linked in as bytes: the one source of the texts for both sides.
#define QUILLET_EMBED_LOCALE(symbol, file)                            \
  __asm__(                                                            \
      ".section .rodata\n"                                            \
      ".global " #symbol                                              \
      "_start\n"                                                      \
      ".global " #symbol "_end\n" #symbol                             \
      "_start:\n"                                                     \
      ".incbin \"" QUILLET_SOURCE_DIR "/locales/" file "\"\n" #symbol \
      "_end:\n"                                                       \
      ".previous\n")

// Each use places a file's bytes between a _start and an _end label. The first argument must match
// the declarations below, or the link fails.
QUILLET_EMBED_LOCALE(quillet_locale_en, "en.json");
QUILLET_EMBED_LOCALE(quillet_locale_ko, "ko.json");
QUILLET_EMBED_LOCALE(quillet_locale_ja, "ja.json");
QUILLET_EMBED_LOCALE(quillet_locale_zh_hans, "zh-Hans.json");

extern "C" {
// Arrays rather than pointers, because the label's own address is where the text begins. No
// terminating zero is added, so the length comes from the distance between the two labels.
extern const char quillet_locale_en_start[], quillet_locale_en_end[];
extern const char quillet_locale_ko_start[], quillet_locale_ko_end[];
extern const char quillet_locale_ja_start[], quillet_locale_ja_end[];
extern const char quillet_locale_zh_hans_start[], quillet_locale_zh_hans_end[];
}

namespace quillet::app {
namespace {

// The section and field locate a text in the JSON; the dotted form serves error messages, name
// look-up and the last fallback.
struct KeyInfo {
  std::string_view section;
  std::string_view field;
  std::string_view dotted;
};

// Row i describes the TextKey whose value is i, so the rows and the enumerators must change
// together. Too many rows fail to compile, but too few leave empty ones at the end without an
// error.
constexpr KeyInfo kKeys[kTextKeyCount] = {
    {"tray", "toggleDashboard", "tray.toggleDashboard"},
    {"tray", "toggleCompanion", "tray.toggleCompanion"},
    {"tray", "quit", "tray.quit"},
    {"tray", "gameMode", "tray.gameMode"},
    {"tray", "gameModeOff", "tray.gameModeOff"},
    {"tray", "gameModeAuto", "tray.gameModeAuto"},
    {"tray", "gameModeAlways", "tray.gameModeAlways"},
    {"notification", "timerTitle", "notification.timerTitle"},
    {"notification", "timerCompleted", "notification.timerCompleted"},
    {"notification", "focusTitle", "notification.focusTitle"},
    {"notification", "focusCompleted", "notification.focusCompleted"},
    {"notification", "breakCompleted", "notification.breakCompleted"},
    {"startup", "newerData", "startup.newerData"},
    {"startup", "storeInstalled", "startup.storeInstalled"},
    {"startup", "storeDataMoved", "startup.storeDataMoved"},
    {"startup", "storeDataKept", "startup.storeDataKept"},
    {"startup", "storeDataDeferred", "startup.storeDataDeferred"},
    {"startup", "storeDataFailed", "startup.storeDataFailed"},
    {"startup", "nsisRunning", "startup.nsisRunning"},
    {"startup", "nsisInstalled", "startup.nsisInstalled"},
    {"startup", "nsisBackedUp", "startup.nsisBackedUp"},
    {"startup", "nsisBackupFailed", "startup.nsisBackupFailed"},
    {"editMenu", "cut", "editMenu.cut"},
    {"editMenu", "copy", "editMenu.copy"},
    {"editMenu", "paste", "editMenu.paste"},
    {"editMenu", "selectAll", "editMenu.selectAll"},
};

// A section used in kKeys but absent here would never be read, and its texts would stay empty
// without a diagnostic.
constexpr std::string_view kSections[] = {"tray", "notification", "startup", "editMenu"};

using Texts = std::array<std::string, kTextKeyCount>;

// Reads the four native sections. Other members are skipped (but the whole text must be valid
// JSON, and no object anywhere may repeat a key).
std::expected<Texts, std::string> parse_document(std::string_view text) {
  auto parsed = json::parse_strict(text);
  if (!parsed) return std::unexpected(parsed.error().message);
  const auto& root = *parsed;
  if (!root.is_object())
    return std::unexpected("expected an object at the root, found " + json::describe(root));
  // Starts with every text empty and is returned only when all fields were read; the first fault
  // discards the texts gathered so far.
  Texts texts;
  for (auto section : kSections) {
    auto it = root.find(section);
    if (it == root.end()) return std::unexpected("missing field `" + std::string(section) + "`");
    if (!it->is_object()) {
      return std::unexpected("field `" + std::string(section) + "`: expected an object, found " +
                             json::describe(*it));
    }
    // Goes through the whole key table for each section, so rows of one section need not be
    // adjacent. The index i is kept as the slot in texts, which is what lets a TextKey address it
    // directly.
    for (size_t i = 0; i < kTextKeyCount; ++i) {
      if (kKeys[i].section != section) continue;
      auto field = it->find(kKeys[i].field);
      if (field == it->end())
        return std::unexpected("missing field `" + std::string(kKeys[i].dotted) + "`");
      if (!field->is_string()) {
        return std::unexpected("field `" + std::string(kKeys[i].dotted) +
                               "`: expected a string, found " + json::describe(*field));
      }
      // An empty string is accepted here; the look-up later treats it as untranslated.
      texts[i] = field->get<std::string>();
    }
  }
  return texts;
}

}  // namespace

// The key indexes the table unchecked, so it must be one of the declared enumerators.
std::string_view text_key_name(TextKey key) { return kKeys[static_cast<size_t>(key)].dotted; }

// Compares whole names, case included; the matching row's index is the enumerator's value.
std::optional<TextKey> text_key_of(std::string_view dotted) {
  for (size_t i = 0; i < kTextKeyCount; ++i) {
    if (kKeys[i].dotted == dotted) return static_cast<TextKey>(i);
  }
  return std::nullopt;
}

Catalog Catalog::parse(std::span<const LocaleDocument> documents) {
  Catalog catalog;
  for (const auto& doc : documents) {
    // The texts begin empty, so a document that fails still gets an entry, and its look-ups fall
    // through to English.
    Entry entry{doc.locale, {}};
    if (auto texts = parse_document(doc.document)) {
      entry.texts = std::move(*texts);
    } else {
      diagnostic("로케일 카탈로그 파싱 실패(" + std::string(app_locale_name(doc.locale)) +
                 "): " + texts.error());
    }
    catalog.m_entries.push_back(std::move(entry));
  }
  return catalog;
}

// The returned view points into this catalogue or into the constant key table, so it must not
// outlive the catalogue.
std::string_view Catalog::text(AppLocale locale, TextKey key) const {
  const auto index = static_cast<size_t>(key);
  // Takes the first entry for a locale, so a later document for the same locale has no effect. A
  // locale without an entry gives an empty view, just as an untranslated text does.
  auto from = [&](AppLocale wanted) -> std::string_view {
    for (const auto& entry : m_entries) {
      if (entry.locale == wanted) return entry.texts[index];
    }
    return {};
  };
  if (auto chosen = from(locale); !chosen.empty()) return chosen;
  if (auto english = from(AppLocale::En); !english.empty()) return english;
  // Reached when English is empty too; the dotted name shows which text is lacking.
  return kKeys[index].dotted;
}

// Fallback is applied key by key, so one paragraph can mix a locale's own lines with English ones.
// If the Korean document failed, its paragraph equals the English one and is dropped. With no
// keys, every paragraph is empty and one empty string remains.
std::vector<std::string> Catalog::distinct_paragraphs(std::span<const TextKey> keys) const {
  std::vector<std::string> kept;
  for (auto locale : kAllLocales) {
    std::string paragraph;
    for (size_t i = 0; i < keys.size(); ++i) {
      if (i > 0) paragraph += '\n';
      paragraph += text(locale, keys[i]);
    }
    // Compares whole paragraphs, so two locales that share a single line still both appear.
    if (std::find(kept.begin(), kept.end(), paragraph) == kept.end())
      kept.push_back(std::move(paragraph));
  }
  return kept;
}

std::span<const LocaleDocument> built_in_locale_documents() {
  // Each view is built from a start and end pointer over the linked bytes, so no document is
  // copied.
  static const LocaleDocument kDocuments[] = {
      {AppLocale::En, {quillet_locale_en_start, quillet_locale_en_end}},
      {AppLocale::Ko, {quillet_locale_ko_start, quillet_locale_ko_end}},
      {AppLocale::Ja, {quillet_locale_ja_start, quillet_locale_ja_end}},
      {AppLocale::ZhHans, {quillet_locale_zh_hans_start, quillet_locale_zh_hans_end}},
  };
  return kDocuments;
}

const Catalog& built_in_catalog() {
  // A function-local static: concurrent first callers wait for the one build.
  static const Catalog catalog = Catalog::parse(built_in_locale_documents());
  return catalog;
}

std::string_view catalog_text(AppLocale locale, TextKey key) {
  return built_in_catalog().text(locale, key);
}

void show_notification(shell::App& app, TextKey title, TextKey body) {
  // Read once for both texts, so a locale change on another thread cannot leave the title and body
  // in different languages.
  const AppLocale locale = current_app_locale(app);
  (void)app.notifications().show(catalog_text(locale, title), catalog_text(locale, body));
}

std::vector<std::string> startup_texts(TextKey key) {
  // With one key there is nothing to join, so each paragraph is simply that key's text.
  const TextKey keys[] = {key};
  return built_in_catalog().distinct_paragraphs(keys);
}

std::vector<std::string> startup_texts_of(std::span<const TextKey> keys) {
  return built_in_catalog().distinct_paragraphs(keys);
}

}  // namespace quillet::app
