#pragma once

// One usage report: ids, version, platform and times, never any content of the user's data.
// Its text form (compact JSON, keys in declared order) is what the outbox stores; its value
// form (keys in byte order) is what the upload sends. Pure functions; any thread.

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

#include "runtime/result.h"

namespace quillet::usage_analytics {

inline constexpr const char* kPlatform = "linux";

struct Report {
  uint8_t schema = 1;
  std::string install_id;
  std::string session_id;
  std::string version;
  std::string platform = kPlatform;
  int64_t started_at = 0;
  std::string day;
  int64_t active_ms = 0;
  int64_t seq = 0;
  int64_t observed_at = 0;
  bool ended = false;

  friend bool operator==(const Report&, const Report&) = default;
};

// The calendar date of ms + 9 h ("%Y-%m-%d"), floor division for instants before 1970; the
// empty text outside the representable range.
std::string usage_day(int64_t epoch_ms);

// The next UTC+9 midnight after `epoch_ms`, in epoch milliseconds.
int64_t next_usage_midnight(int64_t epoch_ms);

std::string usage_report_json(const Report& report);
nlohmann::json report_to_json_value(const Report& report);
[[nodiscard]] Result<Report> read_report(std::string_view text);

}  // namespace quillet::usage_analytics
