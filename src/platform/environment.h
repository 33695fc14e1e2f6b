#pragma once

// Environment variables by name. On Linux "APPDATA" answers the roaming application-data
// folder of KnownFolders when the variable itself is not set, so the data-continuity code finds
// the same parent folder as the database.
//
// Threads: any.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace quillet::platform {

class KnownFolders;

class Environment {
 public:
  virtual ~Environment() = default;
  // The value, or none when the variable is not set.
  virtual std::optional<std::string> get(std::string_view name) = 0;
};

// `folders` must outlive the environment.
std::unique_ptr<Environment> make_linux_environment(KnownFolders& folders);

}  // namespace quillet::platform
