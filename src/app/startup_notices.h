#pragma once

// The warning boxes shown while the program starts, before the user's language is known: each
// says its message in all four languages at once, one paragraph per distinct translation,
// separated by blank lines. Main thread, before the event loop; each returns when the box is
// closed.

#include <optional>
#include <string>

#include "i18n/catalog.h"
#include "platform/message_box.h"
#include "store_coexist/startup_notices.h"

namespace quillet::app {

// The texts of the boxes, from a catalogue.
std::string newer_data_notice_text(const Catalog& catalog);
std::string installer_running_notice_text(const Catalog& catalog);
// `outcome`: StartupNsisBackedUp, StartupNsisBackupFailed or none; `folder` ends the text.
std::string installer_backup_notice_text(const Catalog& catalog, std::optional<TextKey> outcome,
                                         const std::optional<std::string>& folder);
// `outcome`: one of the StartupStoreData* keys, or none.
std::string store_handoff_notice_text(const Catalog& catalog, std::optional<TextKey> outcome);

// One warning box captioned "Quillet".
void show_startup_message(platform::MessageBox& box, std::string_view text);

void show_newer_data_notice(platform::MessageBox& box);
void show_installer_running_notice(platform::MessageBox& box);
void show_installer_backup_notice(platform::MessageBox& box, std::optional<TextKey> outcome,
                                  const std::optional<std::string>& folder);
void show_store_handoff_notice(platform::MessageBox& box, std::optional<TextKey> outcome);

// The install-channel checks' notices, shown in one box each. An outcome key that names no
// catalogue text is left out, like no outcome.
class CatalogStartupNotices final : public store_coexist::StartupNotices {
 public:
  explicit CatalogStartupNotices(platform::MessageBox& box) : m_box(box) {}
  void installer_running() override;
  void installer_backup(std::optional<std::string> outcome_key,
                        std::optional<std::string> folder) override;
  void store_handoff(std::optional<std::string> outcome_key) override;

 private:
  platform::MessageBox& m_box;
};

}  // namespace quillet::app
