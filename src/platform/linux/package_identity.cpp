/*
 * Answers both package queries with constants and ignores the family name, so every answer stays
 * the same for the whole life of the program.
 */
#include "platform/package_identity.h"

namespace quillet::platform {
namespace {

class LinuxPackageIdentity final : public PackageIdentity {
 public:
  uint32_t current_package_full_name() override { return kAppModelErrorNoPackage; }
  FamilyPackages packages_by_family(std::u16string_view) override { return {kErrorSuccess, 0}; }
};

}  // namespace

std::unique_ptr<PackageIdentity> make_linux_package_identity() {
  return std::make_unique<LinuxPackageIdentity>();
}

}  // namespace quillet::platform
