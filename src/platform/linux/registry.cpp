/*
 * Stands in for the registry with constant answers: no key can be opened, and deleting a value
 * reports that it was not found.
 */
#include "platform/registry.h"

#include "platform/package_identity.h"

namespace quillet::platform {
namespace {

class NoRegistry final : public Registry {
 public:
  bool can_open_key(std::string_view) override { return false; }
  uint32_t delete_value(std::string_view, std::string_view) override { return kErrorFileNotFound; }
};

}  // namespace

std::unique_ptr<Registry> make_linux_registry() { return std::make_unique<NoRegistry>(); }

}  // namespace quillet::platform
