#include "platform/process_launcher.h"

#include <memory>

#include "platform/linux/glib_handles.h"

namespace quillet::platform {
namespace {

class GSpawnLauncher final : public ProcessLauncher {
 public:
  Result<> launch_detached(const std::filesystem::path& program,
                           const std::vector<std::string>& arguments) override {
    if (!program.is_absolute()) return fail(program.string() + ": not an absolute path");
    std::vector<std::string> owned;
    owned.push_back(program.string());
    owned.insert(owned.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& a : owned) argv.push_back(a.data());
    argv.push_back(nullptr);
    glib::GErrorPtr error;
    // Without DO_NOT_REAP_CHILD GLib forks an intermediate child, so the program is detached and
    // never left as a zombie; without SEARCH_PATH the path is used exactly as given, and no
    // shell ever sees the arguments.
    const gboolean ok = g_spawn_async(nullptr, argv.data(), nullptr, G_SPAWN_STDIN_FROM_DEV_NULL,
                                      nullptr, nullptr, nullptr, glib::out(error));
    if (!ok) return fail(error ? error->message : "the program could not be started");
    return {};
  }
};

}  // namespace

std::unique_ptr<ProcessLauncher> make_linux_process_launcher() {
  return std::make_unique<GSpawnLauncher>();
}

}  // namespace quillet::platform
