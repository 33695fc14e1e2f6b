#pragma once

// Starts another program as a detached process: by absolute path, with its arguments passed as
// they are (no shell, no search path), not waited for.
//
// Threads: any. Failure answers the error text (a relative path is refused).

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "runtime/result.h"

namespace quillet::platform {

class ProcessLauncher {
 public:
  virtual ~ProcessLauncher() = default;
  [[nodiscard]] virtual Result<> launch_detached(const std::filesystem::path& program,
                                                 const std::vector<std::string>& arguments) = 0;
};

std::unique_ptr<ProcessLauncher> make_linux_process_launcher();

}  // namespace quillet::platform
