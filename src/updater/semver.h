#pragma once

// Semantic versions (major.minor.patch, optional "-pre.release" and "+build") and their
// precedence: build metadata is ignored; a pre-release sorts before its release; pre-release
// identifiers compare numerically when both are numeric, numeric before alphanumeric, then by
// length of the list. Pure functions; any thread.

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/result.h"

namespace quillet::updater {

struct SemVer {
  uint64_t major = 0;
  uint64_t minor = 0;
  uint64_t patch = 0;
  std::vector<std::string> pre;
  std::string build;
};

[[nodiscard]] Result<SemVer> parse_semver(std::string_view text);

// Precedence order (build metadata ignored).
std::strong_ordering compare_semver(const SemVer& a, const SemVer& b);

}  // namespace quillet::updater
