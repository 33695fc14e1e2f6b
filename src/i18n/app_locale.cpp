/*
 * Settles which of four languages the native side speaks. A stored preference goes with the
 * system's language tags into one resolver, where an exact code wins, then the first usable tag,
 * then English. The value in force sits in a mutex-guarded state that is looked up through the
 * app.
 */
#include "i18n/app_locale.h"

#include <cctype>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "shell/app.h"
#include "shell/shared_state.h"

namespace quillet::app {
namespace {

// Splits at hyphens and drops empty pieces: "zh-Hans-CN" gives "zh", "hans", "cn", while "" and
// "--" give an empty list.
std::vector<std::string> lower_pieces(std::string_view tag) {
  std::vector<std::string> pieces;
  std::string piece;
  for (char c : tag) {
    if (c == '-') {
      if (!piece.empty()) pieces.push_back(std::exchange(piece, {}));
      continue;
    }
    // The cast matters because std::tolower is undefined for a negative char.
    piece += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  if (!piece.empty()) pieces.push_back(std::move(piece));
  return pieces;
}

}  // namespace

AppLocale resolve_locale_preference(std::string_view preference,
                                    const std::vector<std::string>& tags) {
  // Tested apart because app_locale_from_text answers En for unknown text too, which here must go
  // on to the tags.
  if (preference == "en") return AppLocale::En;
  if (preference == "ko" || preference == "ja" || preference == "zh-Hans")
    return app_locale_from_text(preference);
  for (const auto& tag : tags) {
    const auto pieces = lower_pieces(tag);
    if (pieces.empty()) continue;
    const std::string& language = pieces.front();
    if (language == "zh") {
      bool hans = false;
      bool other_script = false;
      for (size_t i = 1; i < pieces.size(); ++i) {
        if (pieces[i] == "hans") hans = true;
        if (pieces[i] == "hant" || pieces[i] == "tw" || pieces[i] == "hk" || pieces[i] == "mo")
          other_script = true;
      }
      // An explicit Hans beats the region, so "zh-Hans-HK" and plain "zh" match but "zh-TW" does
      // not; with "zh-TW" then "ja", the result is Ja.
      if (hans || !other_script) return AppLocale::ZhHans;
      continue;
    }
    if (language == "en") return AppLocale::En;
    if (language == "ko") return AppLocale::Ko;
    if (language == "ja") return AppLocale::Ja;
  }
  return AppLocale::En;
}

std::vector<std::string> system_language_tags() {
  const char* value = nullptr;
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    value = std::getenv(name);
    if (value != nullptr && *value != '\0') break;
    // Clears a set but empty variable, so that null after the loop means none was usable.
    value = nullptr;
  }
  std::string tag = value != nullptr ? value : "";
  // Cut before the comparison below, so "C.UTF-8" is recognised as "C".
  if (auto cut = tag.find_first_of(".@"); cut != std::string::npos) tag.resize(cut);
  if (tag.empty() || tag == "C" || tag == "POSIX") return {"en-US"};
  for (char& c : tag) {
    if (c == '_') c = '-';
  }
  return {tag};
}

AppLocale stored_app_locale(shell::Stores& stores, const std::vector<std::string>& system_tags) {
  std::string preference = "system";
  if (auto stored = stores.get("settings.json", "settings");
      stored && *stored && (*stored)->is_object()) {
    auto it = (*stored)->find("localePreference");
    if (it != (*stored)->end() && it->is_string()) preference = it->get<std::string>();
  }
  return resolve_locale_preference(preference, system_tags);
}

AppLocale app_locale_from_text(std::string_view text) {
  if (text == "ko") return AppLocale::Ko;
  if (text == "ja") return AppLocale::Ja;
  if (text == "zh-Hans") return AppLocale::ZhHans;
  return AppLocale::En;
}

std::string_view app_locale_name(AppLocale locale) {
  switch (locale) {
    case AppLocale::En:
      return "En";
    case AppLocale::Ko:
      return "Ko";
    case AppLocale::Ja:
      return "Ja";
    case AppLocale::ZhHans:
      return "ZhHans";
  }
  return "En";
}

AppLocale AppLocaleState::get() const {
  std::lock_guard lock(m_mutex);
  return m_value;
}

AppLocale AppLocaleState::exchange(AppLocale next) {
  std::lock_guard lock(m_mutex);
  // Reading and replacing under one lock means two concurrent callers cannot both receive the same
  // replaced value.
  return std::exchange(m_value, next);
}

AppLocale current_app_locale(shell::App& app) {
  auto state = app.state().get<AppLocaleState>();
  return state ? state->get() : AppLocale::En;
}

}  // namespace quillet::app
