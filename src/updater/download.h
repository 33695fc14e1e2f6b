#pragma once

// The download of the pending release's package: HTTPS, 300 s for the whole exchange, progress
// published at most every 100 ms, minisign verification of the complete body, and the verified
// bytes kept in memory in `UpdaterState`. A task on the runtime.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/task.h"
#include "updater/updater_state.h"

namespace quillet::shell {
class App;
}

namespace quillet::updater {

// Null (the outcome is in the state), or "forbidden", "stale", "internal".
rt::Task<Outcome<>> download_update(shell::App& app, std::string label);

// "404 Not Found" and the like; an unknown code gets "<unknown status code>".
std::string status_text(int status);

}  // namespace quillet::updater
