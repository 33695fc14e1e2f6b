/*
 * Exercises the translated texts from raw documents up to the startup messages built from them.
 * The first part compares the built-in documents with one another; the next parses altered copies
 * to pin down the fallback order, from the locale's own text to English to the dotted key name.
 * The last part checks how notices join the paragraphs of several locales. Altered catalogs are
 * local to their test, while the other lookups use the built-in one.
 */
#include "i18n/catalog.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>
#include <set>

#include "app/startup_notices.h"
#include "json/decode.h"
#include "platform/fake/message_box.h"
#include "runtime/diagnostics.h"

namespace quillet::app {
namespace {

using nlohmann::ordered_json;

// Walks depth first and appends leaves in document order, which ordered_json preserves, so two
// results can be compared index by index. {"tray":{"quit":"Quit"}} yields the pair "tray.quit",
// "Quit". A leaf that is not a string gets a marker instead of throwing, and an empty object adds
// nothing.
void flatten(const ordered_json& node, const std::string& prefix,
             std::vector<std::pair<std::string, std::string>>& out) {
  for (const auto& [key, value] : node.items()) {
    const std::string path = prefix.empty() ? key : prefix + "." + key;
    if (value.is_object()) {
      flatten(value, path, out);
    } else {
      out.emplace_back(path,
                       value.is_string() ? value.get<std::string>() : std::string("<not a text>"));
    }
  }
}

// Returning a set lets a translation reorder or repeat placeholders: "{a} of {b}" and "{b}: {a},
// {a}" compare equal. Only ASCII letters between braces count, so "{0}" is not found.
std::set<std::string> placeholders(const std::string& text) {
  static const std::regex kPlaceholder(R"(\{[A-Za-z]+\})");
  std::set<std::string> out;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), kPlaceholder);
       it != std::sregex_iterator(); ++it) {
    out.insert(it->str());
  }
  return out;
}

TEST(LocaleDocuments, FourDocumentsHoldTheSameKeysInTheSameOrderWithTheirPlaceholders) {
  auto docs = built_in_locale_documents();
  ASSERT_EQ(docs.size(), 4u);
  std::vector<std::vector<std::pair<std::string, std::string>>> flat(4);
  for (size_t i = 0; i < 4; ++i) {
    // Stops before ordered_json::parse, which throws on malformed text.
    ASSERT_TRUE(json::parse_strict(docs[i].document)) << app_locale_name(docs[i].locale);
    flatten(ordered_json::parse(docs[i].document), "", flat[i]);
  }
  for (size_t i = 1; i < 4; ++i) {
    // Fatal on purpose: the loop below indexes flat[i] with the length of flat[0], so a shorter
    // document would be read past its end.
    ASSERT_EQ(flat[i].size(), flat[0].size()) << app_locale_name(docs[i].locale);
    for (size_t k = 0; k < flat[0].size(); ++k) {
      EXPECT_EQ(flat[i][k].first, flat[0][k].first) << app_locale_name(docs[i].locale);
      EXPECT_FALSE(flat[i][k].second.empty()) << flat[i][k].first;
      EXPECT_NE(flat[i][k].second, "<not a text>") << flat[i][k].first;
      EXPECT_EQ(placeholders(flat[i][k].second), placeholders(flat[0][k].second))
          << flat[i][k].first;
    }
  }
  // Looking at the first document is enough, because the loop above already requires the same keys
  // in the others.
  for (const auto& [key, text] : flat[0]) {
    // Two to four segments.
    const auto dots = std::count(key.begin(), key.end(), '.');
    EXPECT_TRUE(dots >= 1 && dots <= 3) << key;
  }
}

TEST(Catalog, BuiltInTextsInEveryLocale) {
  // Constructed before the lookups so that a line they report is recorded; the built-in texts must
  // report none.
  RecordedDiagnostics diagnostics;
  const struct {
    AppLocale locale;
    TextKey key;
    const char* text;
  } kCases[] = {
      {AppLocale::En, TextKey::TrayToggleDashboard, "Show/Hide Dashboard"},
      {AppLocale::En, TextKey::TrayGameModeAlways, "Always pass through"},
      {AppLocale::Ko, TextKey::TrayQuit, "앱 종료"},
      {AppLocale::Ko, TextKey::TrayGameModeOff, "일반 조작"},
      {AppLocale::Ja, TextKey::TrayGameMode, "ゲームモード"},
      {AppLocale::ZhHans, TextKey::TrayToggleCompanion, "显示/隐藏伙伴"},
      {AppLocale::En, TextKey::NotificationTimerCompleted, "Time is up."},
      {AppLocale::Ko, TextKey::NotificationFocusTitle, "Quillet 집중"},
      {AppLocale::ZhHans, TextKey::NotificationBreakCompleted, "休息时间结束了。"},
      {AppLocale::En, TextKey::StartupNsisBackedUp,
       "Just in case, your data was backed up to the folder below."},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(catalog_text(c.locale, c.key), c.text) << text_key_name(c.key);
  EXPECT_TRUE(diagnostics.lines().empty());
}

// A null replacement removes the key, while an empty string keeps it with no text. The tests
// depend on that difference: a missing key makes the whole document unusable, an empty text
// affects just itself.
std::string with_tray_quit(std::string_view document, const char* replacement) {
  auto doc = ordered_json::parse(document);
  if (replacement == nullptr) {
    doc["tray"].erase("quit");
  } else {
    doc["tray"]["quit"] = replacement;
  }
  return doc.dump();
}

// Only tray.quit is removed, yet TrayGameMode, still present in Korean, also comes back in
// English: a document is accepted or dropped as a whole. Japanese is untouched.
TEST(Catalog, KoreanDocumentMissingAKeyFallsBackWhollyToEnglishWithOneDiagnostic) {
  auto docs = built_in_locale_documents();
  const std::string ko = with_tray_quit(docs[1].document, nullptr);
  const LocaleDocument custom[] = {docs[0], {AppLocale::Ko, ko}, docs[2], docs[3]};
  RecordedDiagnostics diagnostics;
  const auto catalog = Catalog::parse(custom);
  // Fatal because lines()[0] is read next. Only the start of the message is compared, leaving the
  // parser's detail free to change.
  ASSERT_EQ(diagnostics.lines().size(), 1u);
  EXPECT_TRUE(diagnostics.lines()[0].starts_with("로케일 카탈로그 파싱 실패(Ko): "))
      << diagnostics.lines()[0];
  EXPECT_EQ(catalog.text(AppLocale::Ko, TextKey::TrayQuit), "Quit");
  EXPECT_EQ(catalog.text(AppLocale::Ko, TextKey::TrayGameMode), "Game mode");
  EXPECT_EQ(catalog.text(AppLocale::Ja, TextKey::TrayQuit), "アプリを終了");
}

TEST(Catalog, EmptyTextFallsBackAloneAndUnusableDocumentsShowDottedNames) {
  auto docs = built_in_locale_documents();
  // The key exists but is empty, so the document stays usable: TrayQuit turns to English while
  // TrayGameMode remains Korean.
  const std::string ko = with_tray_quit(docs[1].document, "");
  {
    const LocaleDocument custom[] = {docs[0], {AppLocale::Ko, ko}, docs[2], docs[3]};
    const auto catalog = Catalog::parse(custom);
    EXPECT_EQ(catalog.text(AppLocale::Ko, TextKey::TrayQuit), "Quit");
    EXPECT_EQ(catalog.text(AppLocale::Ko, TextKey::TrayGameMode), "게임 모드");
  }
  const struct {
    const char* name;
    std::string document;
  } kUnusable[] = {
      {"invalid JSON", "{\"tray\": "},
      {"not an object", "[]"},
      {"missing field", with_tray_quit(docs[0].document, nullptr)},
      {"value not a text", R"({"tray":{"toggleDashboard":5}})"},
      {"repeated field", R"({"tray":{"quit":"a","quit":"b"}})"},
  };
  // English is broken in a different way each round and Korean is always "{}", valid JSON without
  // the required fields. With neither usable, a Korean lookup ends at the key's dotted name. Even
  // the row lacking just tray.quit loses its toggleDashboard text.
  for (const auto& c : kUnusable) {
    // A new recorder per round keeps the count at two, one for English and one for Korean, instead
    // of adding up across rows.
    RecordedDiagnostics diagnostics;
    const LocaleDocument custom[] = {
        {AppLocale::En, c.document}, {AppLocale::Ko, "{}"}, docs[2], docs[3]};
    const auto catalog = Catalog::parse(custom);
    EXPECT_EQ(diagnostics.lines().size(), 2u) << c.name;
    EXPECT_EQ(catalog.text(AppLocale::Ko, TextKey::TrayToggleDashboard), "tray.toggleDashboard")
        << c.name;
    EXPECT_EQ(catalog.text(AppLocale::Ko, TextKey::TrayGameModeAlways), "tray.gameModeAlways")
        << c.name;
    EXPECT_EQ(catalog.text(AppLocale::Ja, TextKey::TrayQuit), "アプリを終了") << c.name;
  }
}

TEST(StartupNotices, NewerDataShowsFourParagraphsEnglishFirst) {
  platform::fake::RecordingMessageBox box;
  show_newer_data_notice(box);
  // Must hold before shown()[0] is read below.
  ASSERT_EQ(box.shown().size(), 1u);
  EXPECT_EQ(box.shown()[0].caption, "Quillet");
  const std::string expected =
      std::string(catalog_text(AppLocale::En, TextKey::StartupNewerData)) + "\n\n" +
      std::string(catalog_text(AppLocale::Ko, TextKey::StartupNewerData)) + "\n\n" +
      std::string(catalog_text(AppLocale::Ja, TextKey::StartupNewerData)) + "\n\n" +
      std::string(catalog_text(AppLocale::ZhHans, TextKey::StartupNewerData));
  EXPECT_EQ(box.shown()[0].text, expected);
  EXPECT_TRUE(box.shown()[0].text.starts_with("Your Quillet data was saved by a newer version."));
}

// Each locale contributes one paragraph of two lines, installed then backed up, and blank lines
// separate paragraphs. The folder is the same in every language, so it follows once at the end
// rather than inside each paragraph.
TEST(StartupNotices, BackupNoticeEndsWithTheFolderOnce) {
  const auto text = installer_backup_notice_text(built_in_catalog(), TextKey::StartupNsisBackedUp,
                                                 std::string("/home/u/Documents/Quillet Backup"));
  std::string expected;
  for (auto locale : kAllLocales) {
    // The separator goes in before every paragraph but the first, so the text neither starts nor
    // ends with a blank line.
    if (!expected.empty()) expected += "\n\n";
    expected += std::string(catalog_text(locale, TextKey::StartupNsisInstalled)) + "\n" +
                std::string(catalog_text(locale, TextKey::StartupNsisBackedUp));
  }
  expected += "\n\n/home/u/Documents/Quillet Backup";
  EXPECT_EQ(text, expected);
}

// With no outcome given, the notice is just the four installed paragraphs, with no extra line in
// between.
TEST(StartupNotices, HandoffWithoutOutcomeAndIdenticalParagraphsShownOnce) {
  EXPECT_EQ(store_handoff_notice_text(built_in_catalog(), std::nullopt),
            startup_texts(TextKey::StartupStoreInstalled)[0] + "\n\n" +
                startup_texts(TextKey::StartupStoreInstalled)[1] + "\n\n" +
                startup_texts(TextKey::StartupStoreInstalled)[2] + "\n\n" +
                startup_texts(TextKey::StartupStoreInstalled)[3]);

  // Korean and Japanese both fall back to English: the English paragraph stands once, first.
  auto docs = built_in_locale_documents();
  // Four lookups give English, English, English and Chinese; dropping repeats leaves two
  // paragraphs and a single separator.
  const LocaleDocument custom[] = {docs[0], {AppLocale::Ko, "{}"}, {AppLocale::Ja, "{}"}, docs[3]};
  RecordedDiagnostics diagnostics;
  const auto catalog = Catalog::parse(custom);
  EXPECT_EQ(installer_running_notice_text(catalog),
            std::string(catalog.text(AppLocale::En, TextKey::StartupNsisRunning)) + "\n\n" +
                std::string(catalog.text(AppLocale::ZhHans, TextKey::StartupNsisRunning)));
}

}  // namespace
}  // namespace quillet::app
