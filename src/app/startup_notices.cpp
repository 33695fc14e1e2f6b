/*
 * Composes the start-up warnings and shows them. Each text builder turns a main key, and for some
 * notices an outcome key, into paragraphs of the catalogue it is given; the `show_` functions use
 * the built-in catalogue and end in `show_startup_message`. `CatalogStartupNotices` sits on top:
 * it turns outcome keys that arrive as strings into `TextKey`s and forwards to those functions.
 */
#include "app/startup_notices.h"

#include <vector>

namespace quillet::app {
namespace {

// The blank line goes between paragraphs only: "A" and "B" give "A\n\nB", a single paragraph comes
// back unchanged and an empty list gives an empty string.
std::string join_paragraphs(const std::vector<std::string>& paragraphs) {
  std::string out;
  for (size_t i = 0; i < paragraphs.size(); ++i) {
    if (i > 0) out += "\n\n";
    out += paragraphs[i];
  }
  return out;
}

std::string notice(const Catalog& catalog, TextKey first, std::optional<TextKey> outcome) {
  std::vector<TextKey> keys{first};
  // The main message is put before the outcome, so the catalogue receives the keys in reading
  // order.
  if (outcome) keys.push_back(*outcome);
  return join_paragraphs(catalog.distinct_paragraphs(keys));
}

}  // namespace

std::string newer_data_notice_text(const Catalog& catalog) {
  return notice(catalog, TextKey::StartupNewerData, std::nullopt);
}

std::string installer_running_notice_text(const Catalog& catalog) {
  return notice(catalog, TextKey::StartupNsisRunning, std::nullopt);
}

std::string installer_backup_notice_text(const Catalog& catalog, std::optional<TextKey> outcome,
                                         const std::optional<std::string>& folder) {
  std::string text = notice(catalog, TextKey::StartupNsisInstalled, outcome);
  // The folder is no catalogue text, so it is appended after the paragraphs are joined, with the
  // same blank line before it.
  if (folder) text += "\n\n" + *folder;
  return text;
}

std::string store_handoff_notice_text(const Catalog& catalog, std::optional<TextKey> outcome) {
  return notice(catalog, TextKey::StartupStoreInstalled, outcome);
}

void show_startup_message(platform::MessageBox& box, std::string_view text) {
  box.show_warning("Quillet", text);
}

void show_newer_data_notice(platform::MessageBox& box) {
  show_startup_message(box, newer_data_notice_text(built_in_catalog()));
}

void show_installer_running_notice(platform::MessageBox& box) {
  show_startup_message(box, installer_running_notice_text(built_in_catalog()));
}

void show_installer_backup_notice(platform::MessageBox& box, std::optional<TextKey> outcome,
                                  const std::optional<std::string>& folder) {
  show_startup_message(box, installer_backup_notice_text(built_in_catalog(), outcome, folder));
}

void show_store_handoff_notice(platform::MessageBox& box, std::optional<TextKey> outcome) {
  show_startup_message(box, store_handoff_notice_text(built_in_catalog(), outcome));
}

namespace {

// A missing key and one that `text_key_of` does not know end alike, without an outcome; the box
// still opens with its main message.
std::optional<TextKey> outcome_of(const std::optional<std::string>& key) {
  if (!key) return std::nullopt;
  return text_key_of(*key);
}

}  // namespace

void CatalogStartupNotices::installer_running() { show_installer_running_notice(m_box); }

void CatalogStartupNotices::installer_backup(std::optional<std::string> outcome_key,
                                             std::optional<std::string> folder) {
  show_installer_backup_notice(m_box, outcome_of(outcome_key), folder);
}

void CatalogStartupNotices::store_handoff(std::optional<std::string> outcome_key) {
  show_store_handoff_notice(m_box, outcome_of(outcome_key));
}

}  // namespace quillet::app
