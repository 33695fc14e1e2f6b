/*
 * Lets tests drive the install-channel code without touching the system: a test arranges the
 * fakes, passes their bundled platform to the code, then inspects the fakes and the recorded
 * notices. The three notice callbacks all append to one list, so a test can compare content,
 * number and order at once.
 */
#pragma once

// Every OS seam of the install-channel code as a fake, bundled, plus recorded start-up notices.

#include <optional>
#include <string>
#include <vector>

#include "platform/fake/environment.h"
#include "platform/fake/known_folders.h"
#include "platform/fake/package_identity.h"
#include "platform/fake/process_launcher.h"
#include "platform/fake/process_snapshot.h"
#include "platform/fake/registry.h"
#include "store_coexist/install_channel.h"
#include "store_coexist/startup_notices.h"

namespace quillet::testing {

struct InstallFakes {
  platform::fake::FakePackageIdentity packages;
  platform::fake::FakeProcessSnapshot processes;
  platform::fake::FakeRegistry registry;
  platform::fake::FakeKnownFolders folders;
  platform::fake::FakeEnvironment environment;
  platform::fake::FakeProcessLauncher launcher;
  // Built from the fakes above; tests arrange those after construction and expect the code to see
  // the changes through this bundle.
  store_coexist::InstallPlatform platform{packages, processes,   registry,
                                          folders,  environment, launcher};
};

class RecordedNotices final : public store_coexist::StartupNotices {
 public:
  struct Notice {
    std::string kind;  // "running", "backup" or "handoff"
    std::optional<std::string> outcome;
    std::optional<std::string> folder;
    // Compares all three fields, so an absent outcome differs from an empty string.
    friend bool operator==(const Notice&, const Notice&) = default;
  };

  void installer_running() override { shown.push_back({"running", std::nullopt, std::nullopt}); }
  void installer_backup(std::optional<std::string> outcome,
                        std::optional<std::string> folder) override {
    shown.push_back({"backup", std::move(outcome), std::move(folder)});
  }
  void store_handoff(std::optional<std::string> outcome) override {
    shown.push_back({"handoff", std::move(outcome), std::nullopt});
  }

  std::vector<Notice> shown;
};

}  // namespace quillet::testing
