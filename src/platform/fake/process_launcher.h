#pragma once

// Records launches; can be told to fail.

#include <string>
#include <vector>

#include "platform/process_launcher.h"

namespace quillet::platform::fake {

class FakeProcessLauncher final : public ProcessLauncher {
 public:
  struct Launch {
    std::filesystem::path program;
    std::vector<std::string> arguments;
  };

  Result<> launch_detached(const std::filesystem::path& program,
                           const std::vector<std::string>& arguments) override {
    launches.push_back({program, arguments});
    if (!failure.empty()) return fail(failure);
    return {};
  }

  std::vector<Launch> launches;
  // Non-empty: every launch fails with this text (after being recorded).
  std::string failure;
};

}  // namespace quillet::platform::fake
