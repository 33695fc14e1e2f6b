#pragma once

// A snapshot of the running processes, with the executable name and the package family of each
// as the Windows tool-help and app-model calls give them: names are UTF-16 file names without
// a path, package queries answer a Win32 result code and the family name.
//
// Threads: any. Failures are answers, never exceptions: no snapshot, a process that cannot be
// opened.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillet::platform {

struct ProcessEntry {
  uint32_t pid = 0;
  // szExeFile: the executable's file name, up to its first NUL (at most 260 units).
  std::u16string exe_file;
};

class ProcessSnapshot {
 public:
  virtual ~ProcessSnapshot() = default;

  // The processes in snapshot order; none when no snapshot could be taken (an invalid handle
  // or a failing first entry).
  virtual std::optional<std::vector<ProcessEntry>> processes() = 0;
  virtual uint32_t current_process_id() = 0;

  struct PackageFamily {
    uint32_t result = 0;  // 0 with a name, 15700 for a process without package identity
    std::u16string name;
  };
  // OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION) + GetPackageFamilyName with a 128-unit
  // buffer; none when the process cannot be opened.
  virtual std::optional<PackageFamily> package_family(uint32_t pid) = 0;
};

// UTF-16 to UTF-8, up to the first NUL and at most `max_units`; an unpaired surrogate becomes
// U+FFFD.
std::string decode_wide(std::u16string_view text, size_t max_units = 260);
// UTF-8 to UTF-16 (invalid bytes become U+FFFD).
std::u16string encode_wide(std::string_view text);

// Linux: /proc, the name being the file name of /proc/PID/exe (unreadable entries are
// skipped); no process has package identity.
std::unique_ptr<ProcessSnapshot> make_linux_process_snapshot();

}  // namespace quillet::platform
