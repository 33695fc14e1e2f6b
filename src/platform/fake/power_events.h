#pragma once

// Suspend notifications fired by hand, for tests. Like the real source it keeps its own reference
// to every subscribed cell until the subscription ends.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/power_events.h"

namespace quillet::platform::fake {

class FakePowerEvents final : public PowerEvents {
 public:
  Result<std::unique_ptr<PowerSubscription>> subscribe(std::shared_ptr<SuspendCell> cell) override;

  // The system begins to sleep at this moment: every subscribed cell is told.
  void suspend(int64_t at_epoch_ms);
  // Makes later subscriptions fail with `reason` (empty: succeed again).
  void fail_subscriptions(std::string reason);
  size_t subscribers() const;

 private:
  struct State {
    std::mutex mutex;
    std::vector<std::shared_ptr<SuspendCell>> cells;
  };
  std::shared_ptr<State> m_state = std::make_shared<State>();
  std::string m_failure;
};

}  // namespace quillet::platform::fake
