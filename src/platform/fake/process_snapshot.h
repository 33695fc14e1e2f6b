#pragma once

// A scripted process list: entries, which of them can be opened and their package answers.

#include <map>
#include <optional>
#include <vector>

#include "platform/package_identity.h"
#include "platform/process_snapshot.h"

namespace quillet::platform::fake {

class FakeProcessSnapshot final : public ProcessSnapshot {
 public:
  struct Process {
    uint32_t pid = 0;
    std::u16string exe_file;
    // none: OpenProcess fails for it.
    std::optional<PackageFamily> family = PackageFamily{kAppModelErrorNoPackage, {}};
  };

  std::optional<std::vector<ProcessEntry>> processes() override {
    ++snapshots;
    if (!snapshot_available) return std::nullopt;
    std::vector<ProcessEntry> out;
    for (const auto& p : list) out.push_back(ProcessEntry{p.pid, p.exe_file});
    return out;
  }
  uint32_t current_process_id() override { return own_pid; }
  std::optional<PackageFamily> package_family(uint32_t pid) override {
    opened.push_back(pid);
    for (const auto& p : list) {
      if (p.pid == pid) return p.family;
    }
    return std::nullopt;
  }

  // A setup-program copy (no package identity) / a Store copy / a process that cannot be opened.
  void add_setup_copy(uint32_t pid, std::u16string exe = u"quillet.exe") {
    list.push_back({pid, std::move(exe)});
  }
  void add_packaged(uint32_t pid, std::u16string family, std::u16string exe = u"quillet.exe") {
    list.push_back({pid, std::move(exe), PackageFamily{kErrorSuccess, std::move(family)}});
  }
  void add_unopenable(uint32_t pid, std::u16string exe = u"quillet.exe") {
    list.push_back({pid, std::move(exe), std::nullopt});
  }

  std::vector<Process> list;
  bool snapshot_available = true;
  uint32_t own_pid = 1000;
  int snapshots = 0;
  std::vector<uint32_t> opened;
};

}  // namespace quillet::platform::fake
