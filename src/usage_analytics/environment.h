#pragma once

// What usage analytics needs of its neighbours and of the platform: the exit coordinator's
// busy flag, the system interruption monitor (suspend and screen lock), the usage service's
// address, the HTTPS client and the clock. The setup step wires the real ones; tests pass
// fakes. Every member may be used from any thread.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/http.h"
#include "runtime/clock.h"
#include "runtime/result.h"

namespace quillet::usage_analytics {

// Suspend and lock as the session task sees them. Owned and polled by the session task only.
class InterruptionMonitor {
 public:
  struct Poll {
    bool interrupted = false;
    int64_t at = 0;
  };
  virtual ~InterruptionMonitor() = default;
  // Whether a suspend or the start of a lock happened since the previous poll (or the start).
  virtual Poll poll() = 0;
  // The desktop is locked now (as of the last poll).
  virtual bool locked() const = 0;
  // False when the suspend notifications could not be registered.
  virtual bool has_suspend_cell() const = 0;
};

class UsageEnvironment {
 public:
  virtual ~UsageEnvironment() = default;
  // The exit coordinator's busy flag: a coordinated exit or an update installation runs.
  virtual bool exit_busy() = 0;
  virtual std::unique_ptr<InterruptionMonitor> start_interruption_monitor() = 0;
};

// Without a lock or suspend source the machine counts as unlocked and awake.
class QuietInterruptionMonitor final : public InterruptionMonitor {
 public:
  explicit QuietInterruptionMonitor(const Clock& clock) : m_clock(clock) {}
  Poll poll() override { return {false, m_clock.now_epoch_ms().value_or(0)}; }
  bool locked() const override { return false; }
  bool has_suspend_cell() const override { return true; }

 private:
  const Clock& m_clock;
};

struct UsageTimings {
  std::chrono::milliseconds tick{1000};
  std::chrono::seconds first_upload_delay{60};
  std::chrono::seconds max_upload_delay{3600};
  std::chrono::milliseconds request_timeout{8000};
  std::chrono::milliseconds checkpoint_limit{2000};
  std::chrono::milliseconds send_poll{25};
};

// The usage service's origin; the reports go to its path "/api/usage".
inline constexpr const char* kUsageServiceOrigin = "https://quillet.vantorel.dev";
inline constexpr const char* kUsagePath = "/api/usage";

struct UsageServices {
  std::shared_ptr<UsageEnvironment> environment;
  // Builds the upload's HTTPS client once, when the upload task starts.
  std::function<Result<std::shared_ptr<platform::HttpClient>>()> make_client;
  std::string origin = kUsageServiceOrigin;
  const Clock* clock = &SystemClock::instance();
  UsageTimings timings;
};

// The origin with the debug build's test override (QUILLET_TEST_USAGE_ORIGIN) applied.
std::string usage_origin_with_test_overrides();

}  // namespace quillet::usage_analytics
