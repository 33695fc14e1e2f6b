/*
 * Lookups answer from a map the test fills directly; a name missing from it reads as not set,
 * while an empty value still counts as set.
 */
#pragma once

// Environment variables from a map.

#include <map>
#include <string>

#include "platform/environment.h"

namespace quillet::platform::fake {

class FakeEnvironment final : public Environment {
 public:
  std::optional<std::string> get(std::string_view name) override {
    auto it = vars.find(std::string(name));
    if (it == vars.end()) return std::nullopt;
    return it->second;
  }
  std::map<std::string, std::string> vars;
};

}  // namespace quillet::platform::fake
