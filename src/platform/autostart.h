#pragma once

// Launch at login. Two backends, one per install channel, chosen once per process:
// - `LoginStart`: the program's own registration. On Linux the XDG autostart entry
//   `$XDG_CONFIG_HOME/autostart/quillet.desktop`; an entry the desktop switched off
//   (`X-GNOME-Autostart-enabled=false` or `Hidden=true`) reads as disabled.
// - `StartupTask`: the packaged start-up task whose state the system keeps (only the fake
//   exists here: nothing is packaged on Linux).
// Calls block on the file system or the system; any thread.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "runtime/result.h"

namespace quillet::platform {

class LoginStart {
 public:
  virtual ~LoginStart() = default;
  virtual Result<bool> is_enabled() = 0;
  // Registers the program (replacing an entry that was switched off).
  virtual Result<> enable() = 0;
  // Removes the registration; succeeds when there is none.
  virtual Result<> disable() = 0;
};

// The system's state values of a packaged start-up task.
enum class StartupTaskState : int {
  Disabled = 0,
  DisabledByUser = 1,
  Enabled = 2,
  DisabledByPolicy = 3,
  EnabledByPolicy = 4,
};

class StartupTask {
 public:
  virtual ~StartupTask() = default;
  // The raw state value (values outside 0 to 4 can come back from the system).
  virtual Result<int> state() = 0;
  // Asks the system to enable the task; the state it answers is not used by the program.
  virtual Result<> request_enable() = 0;
  virtual Result<> disable() = 0;
};

// Finds the packaged task by its id ("QuilletStartup").
class StartupTaskSource {
 public:
  virtual ~StartupTaskSource() = default;
  virtual Result<std::shared_ptr<StartupTask>> get(const std::string& task_id) = 0;
};

// The icon an entry names: written as "quillet" into the user's hicolor icon theme
// (`<data_home>/icons/hicolor/<N>x<N>/apps/quillet.png` and `scalable/apps/quillet.svg`), where
// every desktop looks a name up. The bytes are the caller's and outlive the backend.
struct EntryIcon {
  std::filesystem::path data_home;                             // empty: no icon
  std::vector<std::pair<int, std::span<const uint8_t>>> pngs;  // side in pixels, PNG bytes
  std::span<const uint8_t> svg;                                // empty: none
};

// The XDG entry under `config_home` (the XDG config folder) that starts `executable` with no
// arguments. Enabling writes `icon` first; the entry says `Icon=quillet` only when that icon is
// in place, and a failure to write it (reported as a diagnostic) never fails the registration.
std::unique_ptr<LoginStart> make_xdg_login_start(std::filesystem::path config_home,
                                                 std::filesystem::path executable,
                                                 EntryIcon icon = {});

// `$XDG_CONFIG_HOME`, else `$HOME/.config`; an error when neither is set.
Result<std::filesystem::path> xdg_config_home();
// The running program's absolute path.
Result<std::filesystem::path> current_executable();

// Quotes one argument for a desktop entry's `Exec=` value (quoting and string escapes).
std::string desktop_exec_quote(std::string_view argument);

}  // namespace quillet::platform
