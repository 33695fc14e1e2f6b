#pragma once

// The setup-program copy's start when the Store copy is installed: it stops starting at login,
// hands its data folder over to the Store copy's (only when its own database holds user data,
// the Store copy has a database without any and is not running), tells the user, and opens the
// Store copy instead of itself.
//
// Threads: the main thread, before the event loop; runs to its end.

#include <filesystem>
#include <optional>
#include <string>

#include "runtime/result.h"
#include "store_coexist/install_channel.h"
#include "store_coexist/startup_notices.h"

namespace quillet::store_handoff {

enum class HandoffOutcome { kMoved, kNoSourceData, kNoStoreDatabase, kKept, kDeferred, kFailed };

// The notice's outcome text ("startup.storeDataMoved", …), none for the outcomes that add none.
std::optional<std::string> outcome_text(HandoffOutcome outcome);

inline constexpr std::string_view kRunKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr std::string_view kRunValue = "Quillet";
inline constexpr std::string_view kStoreAppId = "Quillet";

// Everything above; start-up returns right after it.
void hand_over_to_store_app(store_coexist::StartupNotices& notices);
void hand_over_to_store_app(store_coexist::InstallPlatform& platform,
                            store_coexist::StartupNotices& notices);

// Resolves both data folders, takes the running test once and runs the handoff.
HandoffOutcome hand_over_data(store_coexist::InstallPlatform& platform);

// The decision and the export between two data folders.
[[nodiscard]] Result<HandoffOutcome> run_data_handoff(const std::filesystem::path& source,
                                                      const std::filesystem::path& target,
                                                      bool store_running);

}  // namespace quillet::store_handoff
