/*
 * Supplies what the updater is set up with: this build's manifest keys, and settings and HTTP
 * options that a debug build may replace from the environment. In other builds test_setting
 * answers nothing, so the given settings pass through unchanged.
 */
#include "updater/service.h"

#include <cstdlib>

namespace quillet::updater {

std::vector<std::string> platform_keys() {
#if defined(__x86_64__)
  const std::string arch = "x86_64";
#elif defined(__aarch64__)
  const std::string arch = "aarch64";
#else
  const std::string arch = "unknown";
#endif
  // The more specific key comes first because the manifest reader takes the first complete entry.
  return {"linux-" + arch + "-" + kInstallerKind, "linux-" + arch};
}

namespace {
[[maybe_unused]] std::optional<std::string> test_setting(const char* name) {
#ifdef QUILLET_DEBUG_BUILD
  // A variable set to an empty text counts as unset.
  if (const char* v = std::getenv(name); v != nullptr && *v != '\0') return std::string(v);
#else
  (void)name;
#endif
  return std::nullopt;
}
}  // namespace

UpdaterSettings settings_with_test_overrides(UpdaterSettings settings) {
  if (auto v = test_setting("QUILLET_TEST_UPDATE_ENDPOINT")) settings.endpoint = *v;
  if (auto v = test_setting("QUILLET_TEST_UPDATE_PUBLIC_KEY")) settings.public_key = *v;
  return settings;
}

platform::HttpClientOptions http_options_with_test_overrides() {
  platform::HttpClientOptions options;
  if (auto v = test_setting("QUILLET_TEST_CA_FILE")) options.ca_file = *v;
  return options;
}

}  // namespace quillet::updater
