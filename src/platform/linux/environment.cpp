/*
 * Answers lookups from the process environment and, for APPDATA alone, falls back to the roaming
 * data folder from KnownFolders when the variable is not set.
 */
#include "platform/environment.h"

#include <cstdlib>
#include <string>

#include "platform/known_folders.h"

namespace quillet::platform {
namespace {

class ProcessEnvironment final : public Environment {
 public:
  explicit ProcessEnvironment(KnownFolders& folders) : m_folders(folders) {}

  std::optional<std::string> get(std::string_view name) override {
    const std::string key(name);
    // A variable set to an empty string counts as set, so it also stops the APPDATA fallback.
    if (const char* value = std::getenv(key.c_str())) return std::string(value);
    if (name == "APPDATA") {
      if (auto roaming = m_folders.roaming_app_data()) return roaming->string();
    }
    return std::nullopt;
  }

 private:
  // Borrowed, so it must outlive this object.
  KnownFolders& m_folders;
};

}  // namespace

std::unique_ptr<Environment> make_linux_environment(KnownFolders& folders) {
  return std::make_unique<ProcessEnvironment>(folders);
}

}  // namespace quillet::platform
