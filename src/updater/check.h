#pragma once

// The update check: on request (`check_for_update`) and daily in the background, first 30 s
// after start and then every 86,400 s. Tasks on the runtime; the state changes only through the
// setters of `UpdaterState`.

#include <expected>
#include <optional>
#include <string>

#include "runtime/task.h"
#include "updater/updater_state.h"

namespace quillet::shell {
class App;
}

namespace quillet::updater {

inline constexpr const char* kReleasePath = "/updates/beta/latest.json";

enum class SkipWhenReady { kNo, kYes };

// A fresh look at the release manifest: the update, nothing (no newer release), or an error
// code ("unsupported", "configuration", "manifest", "platform", "timeout", "network", ...).
using EndpointAnswer = std::expected<std::optional<UpdateDescription>, std::string>;
rt::Task<EndpointAnswer> check_update_endpoint(shell::App& app);

// Shared by the command (kNo) and the daily task (kYes). Success, or a rejection text.
rt::Task<Outcome<>> run_update_check(shell::App& app, SkipWhenReady skip);

// Spawns the daily check unless this is the Store copy. Returns at once.
void start_update_checks(shell::App& app);
rt::Task<void> run_automatic_update_check(shell::App& app);

}  // namespace quillet::updater
