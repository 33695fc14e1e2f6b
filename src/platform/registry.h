#pragma once

// The per-user registry (HKEY_CURRENT_USER), as far as the install-channel checks use it:
// whether a key can be opened for reading, and deleting one value. Keys are written with
// backslashes, as on Windows. Answers are Win32 result codes (0 success, 2 not found).
//
// Threads: any.

#include <cstdint>
#include <memory>
#include <string_view>

namespace quillet::platform {

class Registry {
 public:
  virtual ~Registry() = default;

  // RegOpenKeyExW(HKEY_CURRENT_USER, key, 0, KEY_READ) succeeded (the key is closed at once).
  virtual bool can_open_key(std::string_view key) = 0;
  // RegDeleteKeyValueW(HKEY_CURRENT_USER, key, value): its result code.
  virtual uint32_t delete_value(std::string_view key, std::string_view value) = 0;
};

// Linux has no registry: no key opens, and a value to delete is never there (2). Login start
// on Linux is the XDG autostart entry, handled by the launch-at-login commands.
std::unique_ptr<Registry> make_linux_registry();

}  // namespace quillet::platform
