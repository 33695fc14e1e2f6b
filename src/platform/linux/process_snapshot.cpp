/*
 * Lists the running processes from the numeric directories of /proc and names each by the file its
 * exe link points to. Entries whose link cannot be read are left out, and a listing that ends up
 * empty is reported as a failure, not as an empty list. The package query checks only that the
 * process exists, since the answer for a live one is a constant.
 */
#include "platform/process_snapshot.h"

#include <unistd.h>

#include <charconv>
#include <filesystem>
#include <system_error>

#include "platform/package_identity.h"

namespace quillet::platform {
namespace {

class ProcSnapshot final : public ProcessSnapshot {
 public:
  std::optional<std::vector<ProcessEntry>> processes() override {
    std::error_code ec;
    std::filesystem::directory_iterator it("/proc", ec);
    if (ec) return std::nullopt;
    std::vector<ProcessEntry> out;
    for (const auto& entry : it) {
      const std::string name = entry.path().filename().string();
      uint32_t pid = 0;
      // The whole name must be a number: "1234" gives pid 1234, "self" does not parse, and "12ab"
      // stops after two characters and is skipped.
      auto [end, err] = std::from_chars(name.data(), name.data() + name.size(), pid);
      if (err != std::errc() || end != name.data() + name.size()) continue;
      // Processes of other users (or gone by now) cannot be read: skipped.
      std::error_code link_ec;
      auto exe = std::filesystem::read_symlink(entry.path() / "exe", link_ec);
      if (link_ec) continue;
      out.push_back(ProcessEntry{pid, encode_wide(exe.filename().string())});
    }
    if (out.empty()) return std::nullopt;
    return out;
  }

  uint32_t current_process_id() override { return static_cast<uint32_t>(::getpid()); }

  std::optional<PackageFamily> package_family(uint32_t pid) override {
    // A process that is gone cannot be opened; every live one has no package identity.
    std::error_code ec;
    if (!std::filesystem::exists("/proc/" + std::to_string(pid), ec)) return std::nullopt;
    return PackageFamily{kAppModelErrorNoPackage, {}};
  }
};

}  // namespace

std::unique_ptr<ProcessSnapshot> make_linux_process_snapshot() {
  return std::make_unique<ProcSnapshot>();
}

}  // namespace quillet::platform
