#pragma once

// The updater service: the manifest's updater settings (release endpoint and the minisign
// public key), the HTTPS client, the installer launcher and the time limits of the update
// operations. Registered once as shared state by the setup step; tests register one with fakes
// and short limits. Immutable after construction apart from `environment`, which the setup
// step sets before any installation can run.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/http.h"
#include "runtime/clock.h"
#include "runtime/result.h"

namespace quillet::updater {

class InstallEnvironment;

struct UpdaterSettings {
  // The release endpoint of the manifest; the check keeps its origin and asks a fixed path.
  std::string endpoint;
  // The base64 text of the minisign public-key file (152 characters).
  std::string public_key;
};

struct UpdaterTimings {
  std::chrono::milliseconds check_timeout{15'000};
  std::chrono::milliseconds download_timeout{300'000};
  std::chrono::milliseconds progress_interval{100};
  std::chrono::milliseconds first_check_delay{30'000};
  std::chrono::milliseconds check_interval{86'400'000};
  std::chrono::milliseconds ack_poll{50};
  std::chrono::milliseconds ack_limit{8'000};
  std::chrono::milliseconds writers_limit{5'000};
};

// The largest package accepted; a bigger one, announced or arriving, fails the download with
// "failed".
inline constexpr uint64_t kMaxPackageBytes = 512ull * 1024 * 1024;

// Starts the verified installer. Answers only on failure in the real program: on success the
// caller ends the process.
class InstallerLauncher {
 public:
  virtual ~InstallerLauncher() = default;
  [[nodiscard]] virtual Result<> launch(const std::string& package) = 0;
};

struct UpdaterService {
  UpdaterSettings settings;
  std::shared_ptr<platform::HttpClient> http;
  std::shared_ptr<InstallerLauncher> installer;
  // The Store copy (none on Linux); it never checks.
  bool packaged = false;
  const Clock* clock = &SystemClock::instance();
  UpdaterTimings timings;
  uint64_t max_package_bytes = kMaxPackageBytes;
  std::shared_ptr<InstallEnvironment> environment;
};

// The platform keys this build looks up in a release manifest, in order.
std::vector<std::string> platform_keys();

// The installer kind of the per-user Linux build: an executable that installs for the user.
inline constexpr const char* kInstallerKind = "user";

// The manifest's settings with the test-only overrides of a debug build applied
// (QUILLET_TEST_UPDATE_ENDPOINT, QUILLET_TEST_UPDATE_PUBLIC_KEY).
UpdaterSettings settings_with_test_overrides(UpdaterSettings settings);
// The HTTP client options, with QUILLET_TEST_CA_FILE honoured in a debug build only.
platform::HttpClientOptions http_options_with_test_overrides();

}  // namespace quillet::updater
