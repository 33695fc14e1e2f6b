#include "platform/known_folders.h"

#include <glib.h>

#include <cstdlib>
#include <optional>

namespace quillet::platform {
namespace {

std::optional<std::filesystem::path> env_path(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  std::filesystem::path p(value);
  // XDG: a relative value is invalid and ignored.
  if (!p.is_absolute()) return std::nullopt;
  return p;
}

Result<std::filesystem::path> home() {
  if (auto h = env_path("HOME")) return *h;
  return fail("the home folder is not known (HOME is not set)");
}

class XdgFolders final : public KnownFolders {
 public:
  Result<std::filesystem::path> roaming_app_data() override {
    if (auto data = env_path("XDG_DATA_HOME")) return *data;
    auto h = home();
    if (!h) return h;
    return *h / ".local" / "share";
  }

  Result<std::filesystem::path> documents() override {
    // GLib reads user-dirs.dirs; it answers the home folder itself when none is configured,
    // which is not a documents folder.
    const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS);
    auto h = home();
    if (dir != nullptr && *dir != '\0') {
      std::filesystem::path p(dir);
      if (!h || p != *h) return p;
    }
    if (!h) return h;
    return *h / "Documents";
  }
};

}  // namespace

std::unique_ptr<KnownFolders> make_linux_known_folders() { return std::make_unique<XdgFolders>(); }

}  // namespace quillet::platform
