/*
 * Checks how a stored preference and an ordered list of system language tags become one interface
 * locale. The first test calls the resolver directly; the second goes through a fake settings
 * store. An explicit, recognised preference wins over the tags, and anything else falls through to
 * them, with English as the last resort.
 */
#include "i18n/app_locale.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "shell/fake/fake_app.h"

namespace quillet::app {
namespace {

using Json = nlohmann::json;
using Tags = std::vector<std::string>;

// Tags are tried in order and unsupported ones skipped: zh-TW and zh-Hant-HK are passed over until
// zh-CN matches. An explicit script outranks the region, so zh-Hans-TW is Simplified. Tags ignore
// case, preferences do not.
TEST(AppLocale, APreferenceResolvesAsTheWindowsResolveIt) {
  const struct {
    const char* preference;
    Tags tags;
    AppLocale locale;
  } kCases[] = {
      {"ko", {"ja-JP"}, AppLocale::Ko},
      {"zh-Hans", {}, AppLocale::ZhHans},
      {"en", {"ko-KR"}, AppLocale::En},
      {"system", {"ja-JP", "ko"}, AppLocale::Ja},
      {"system", {"fr-FR", "de", "KO-kr"}, AppLocale::Ko},
      {"system", {"zh-TW", "zh-Hant-HK", "zh-CN"}, AppLocale::ZhHans},
      {"system", {"zh-hant", "en-GB"}, AppLocale::En},
      {"system", {"zh_TW"}, AppLocale::En},
      {"system", {"zh-Hans-TW"}, AppLocale::ZhHans},
      {"system", {"--", "", "ja"}, AppLocale::Ja},
      {"system", {}, AppLocale::En},
      // Not a preference at all: taken as "system".
      {"KO", {"ja"}, AppLocale::Ja},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(resolve_locale_preference(c.preference, c.tags), c.locale) << c.preference;
  }
}

TEST(AppLocale, TheStoredSettingGivesTheStartLocale) {
  const struct {
    Json settings;
    AppLocale locale;
  } kCases[] = {
      {{{"localePreference", "ko"}, {"theme", "dark"}}, AppLocale::Ko},
      {{{"localePreference", "system"}}, AppLocale::Ja},
      {{{"theme", "dark"}}, AppLocale::Ja},
      {{{"localePreference", 3}}, AppLocale::Ja},
      {Json::array({"ko"}), AppLocale::Ja},
  };
  for (const auto& c : kCases) {
    shell::fake::FakeStores stores;
    // A failed write must stop here, since the Ja rows would also pass on an empty store.
    ASSERT_TRUE(stores.set("settings.json", "settings", c.settings));
    EXPECT_EQ(stored_app_locale(stores, {"ja-JP"}), c.locale) << c.settings.dump();
  }
  shell::fake::FakeStores empty;
  EXPECT_EQ(stored_app_locale(empty, {"zh-CN"}), AppLocale::ZhHans);
  // A failing read acts like a missing setting.
  empty.fail_get("settings.json", "unreadable");
  EXPECT_EQ(stored_app_locale(empty, {"ko"}), AppLocale::Ko);
}

}  // namespace
}  // namespace quillet::app
