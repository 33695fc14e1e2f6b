#pragma once

// Package identity (the Store copy runs with one; the setup-program copy and every Linux build
// do not). The answers are the Windows result codes so that the install-channel logic reads
// the same everywhere: 0 success, 122 insufficient buffer, 15700 no package.
//
// Threads: any; the Linux implementation holds no state.

#include <cstdint>
#include <memory>
#include <string_view>

namespace quillet::platform {

inline constexpr uint32_t kErrorSuccess = 0;
inline constexpr uint32_t kErrorFileNotFound = 2;
inline constexpr uint32_t kErrorInsufficientBuffer = 122;
inline constexpr uint32_t kAppModelErrorNoPackage = 15700;

class PackageIdentity {
 public:
  virtual ~PackageIdentity() = default;

  // GetCurrentPackageFullName asked with a length of 0 and no buffer: its result code.
  virtual uint32_t current_package_full_name() = 0;

  struct FamilyPackages {
    uint32_t result = kErrorSuccess;
    uint32_t count = 0;  // the package count written back
  };
  // GetPackagesByPackageFamily with no buffers, for the family name.
  virtual FamilyPackages packages_by_family(std::u16string_view family) = 0;
};

// Linux: never packaged (15700) and no package of any family installed (0 with a count of 0).
std::unique_ptr<PackageIdentity> make_linux_package_identity();

}  // namespace quillet::platform
