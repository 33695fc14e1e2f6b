#pragma once

// A map-backed registry: keys (backslash paths) with named values; deletion results can be
// forced to exercise the failure codes.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/package_identity.h"
#include "platform/registry.h"

namespace quillet::platform::fake {

class FakeRegistry final : public Registry {
 public:
  bool can_open_key(std::string_view key) override {
    opened.emplace_back(key);
    return keys.contains(std::string(key));
  }
  uint32_t delete_value(std::string_view key, std::string_view value) override {
    deleted.push_back(std::string(key) + "\\" + std::string(value));
    if (delete_result) return *delete_result;
    auto k = keys.find(std::string(key));
    if (k == keys.end() || k->second.erase(std::string(value)) == 0) return kErrorFileNotFound;
    return kErrorSuccess;
  }

  void set_value(const std::string& key, const std::string& name, std::string value) {
    keys[key][name] = std::move(value);
  }
  void add_key(const std::string& key) { keys[key]; }

  std::map<std::string, std::map<std::string, std::string>> keys;
  // When set, every delete answers this code (and changes nothing).
  std::optional<uint32_t> delete_result;
  std::vector<std::string> opened;
  std::vector<std::string> deleted;
};

}  // namespace quillet::platform::fake
