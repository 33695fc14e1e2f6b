#pragma once

// The start-up warning boxes that the install-channel code asks for. The application shell
// implements them (catalogue texts of every locale in one warning box); tests record them.
// Outcome texts are catalogue keys such as "startup.nsisBackedUp"; none means the notice's
// leading text alone.
//
// Threads: the main thread, before the event loop; each call returns when the box is closed.

#include <optional>
#include <string>

namespace quillet::store_coexist {

class StartupNotices {
 public:
  virtual ~StartupNotices() = default;
  // "startup.nsisRunning".
  virtual void installer_running() = 0;
  // "startup.nsisInstalled", then the outcome text; a folder ends the message after a blank line.
  virtual void installer_backup(std::optional<std::string> outcome_key,
                                std::optional<std::string> folder) = 0;
  // "startup.storeInstalled", then the outcome text.
  virtual void store_handoff(std::optional<std::string> outcome_key) = 0;
};

}  // namespace quillet::store_coexist
