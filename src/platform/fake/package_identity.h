#pragma once

// Package identity with scripted result codes; counts the calls.

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "platform/package_identity.h"
#include "platform/process_snapshot.h"

namespace quillet::platform::fake {

class FakePackageIdentity final : public PackageIdentity {
 public:
  uint32_t current_package_full_name() override {
    ++full_name_calls;
    return full_name_result;
  }
  FamilyPackages packages_by_family(std::u16string_view family) override {
    std::lock_guard lock(m_mutex);
    families_asked.push_back(decode_wide(family));
    return family_answer;
  }

  // As an unpackaged process by default.
  uint32_t full_name_result = kAppModelErrorNoPackage;
  FamilyPackages family_answer{kErrorSuccess, 0};
  std::atomic<int> full_name_calls{0};
  std::vector<std::string> families_asked;

 private:
  std::mutex m_mutex;
};

}  // namespace quillet::platform::fake
