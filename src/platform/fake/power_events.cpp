/*
 * Keeps a list of subscribed cells and passes each to `record_suspend` when a test fires a
 * suspend. The list lives in a state that the subscriptions share, so one may outlive the
 * `FakePowerEvents` that made it.
 */
#include "platform/fake/power_events.h"

#include <algorithm>

namespace quillet::platform::fake {
namespace {

template <class State>
class FakeSubscription final : public PowerSubscription {
 public:
  FakeSubscription(std::shared_ptr<State> state, std::shared_ptr<SuspendCell> cell)
      : m_state(std::move(state)), m_cell(std::move(cell)) {}
  ~FakeSubscription() override {
    std::lock_guard lock(m_state->mutex);
    std::erase(m_state->cells, m_cell);
  }

 private:
  std::shared_ptr<State> m_state;
  std::shared_ptr<SuspendCell> m_cell;
};

}  // namespace

Result<std::unique_ptr<PowerSubscription>> FakePowerEvents::subscribe(
    std::shared_ptr<SuspendCell> cell) {
  if (!m_failure.empty()) return fail(m_failure);
  {
    std::lock_guard lock(m_state->mutex);
    // Copied, not moved: the subscription made below needs the same pointer to find this entry
    // when it ends.
    m_state->cells.push_back(cell);
  }
  return std::make_unique<FakeSubscription<State>>(m_state, std::move(cell));
}

void FakePowerEvents::suspend(int64_t at_epoch_ms) {
  std::lock_guard lock(m_state->mutex);
  // Runs under the lock, so a subscription ending on another thread waits until the round is done.
  for (const auto& cell : m_state->cells) record_suspend(*cell, at_epoch_ms);
}

void FakePowerEvents::fail_subscriptions(std::string reason) { m_failure = std::move(reason); }

size_t FakePowerEvents::subscribers() const {
  std::lock_guard lock(m_state->mutex);
  return m_state->cells.size();
}

}  // namespace quillet::platform::fake
