/*
 * Decides, window by window, whether an input event goes to the page at once or waits in a queue.
 * `arrive` queues what must wait, `next` releases it from the front, and both ask `waits`, which
 * compares what was handed over with what the page reported through `on_handled`. `ask` gives the
 * counts still to be reported, while `give_up` and `on_page_started` let the queue go without
 * them. A window's state is made on first use and lasts until `forget`.
 */
#include "shell/input_order.h"

#include <algorithm>

namespace quillet::shell {

InputOrder::Window& InputOrder::window(std::string_view label) {
  auto it = m_windows.find(label);
  if (it == m_windows.end()) it = m_windows.emplace(std::string(label), Window{}).first;
  return it->second;
}

InputOrder::Counts InputOrder::delivered(std::string_view label, const Window& w) const {
  const uint64_t keys = m_keys.delivered(label);
  // With 12 keys delivered and 5 of them before counting began, the page owes word of 7. The test
  // keeps the unsigned subtraction from wrapping.
  return {keys > w.keys_before ? keys - w.keys_before : 0, w.presses};
}

bool InputOrder::waits(std::string_view label, const Window& w, Kind kind) const {
  if (!w.counting) return false;
  const Counts handed = delivered(label, w);
  switch (kind) {
    case Kind::kKey:
      return w.handled.presses < handed.presses;
    case Kind::kPress:
      return w.handled.keys < handed.keys;
    case Kind::kOther:
      return false;
  }
  return false;
}

bool InputOrder::arrive(std::string_view label, Kind kind, uint64_t id) {
  Window& w = window(label);
  if (!w.held.empty() || waits(label, w, kind)) {
    w.held.push_back({id, kind});
    return false;
  }
  // Only presses are counted here; keys are counted by `m_keys`.
  if (kind == Kind::kPress && w.counting) ++w.presses;
  return true;
}

std::optional<uint64_t> InputOrder::next(std::string_view label) {
  Window& w = window(label);
  // Catching up waits until the flushed events have gone, so the presses among them count as
  // handled too.
  if (w.flush == 0 && w.assume) {
    w.assume = false;
    w.handled.keys = std::max(w.handled.keys, delivered(label, w).keys);
    w.handled.presses = std::max(w.handled.presses, w.presses);
  }
  if (w.held.empty()) return std::nullopt;
  const Held front = w.held.front();
  if (w.flush == 0 && waits(label, w, front.kind)) return std::nullopt;
  w.held.pop_front();
  if (w.flush > 0) --w.flush;
  if (front.kind == Kind::kPress && w.counting) ++w.presses;
  return front.id;
}

std::optional<InputOrder::Counts> InputOrder::ask(std::string_view label) {
  Window& w = window(label);
  if (w.held.empty() || w.flush > 0 || !w.counting) return std::nullopt;
  const Counts want = delivered(label, w);
  if (w.asked == want) return std::nullopt;
  w.asked = want;
  return want;
}

bool InputOrder::on_handled(std::string_view label, Counts handled) {
  Window& w = window(label);
  if (!w.counting) {
    // The page's first word: what it was handed before it counted is not in its count.
    w.counting = true;
    const uint64_t keys = m_keys.delivered(label);
    // If 10 keys were delivered and the page reports 3, 7 came before; `delivered` then gives 3
    // and no key is outstanding.
    w.keys_before = keys > handled.keys ? keys - handled.keys : 0;
    w.presses = handled.presses;
    w.handled = handled;
    w.asked.reset();
    return true;
  }
  const bool progress = handled.keys > w.handled.keys || handled.presses > w.handled.presses;
  // A late, lower report must not take back what was already handled.
  w.handled.keys = std::max(w.handled.keys, handled.keys);
  w.handled.presses = std::max(w.handled.presses, handled.presses);
  return progress;
}

void InputOrder::give_up(std::string_view label) {
  Window& w = window(label);
  w.flush = w.held.size();
  w.assume = true;
  w.asked.reset();
}

void InputOrder::on_page_started(std::string_view label) {
  Window& w = window(label);
  // The held events outlive the reset, and `flush` covers them even if the page starts counting
  // before they go.
  std::deque<Held> held = std::move(w.held);
  w = Window{};
  w.held = std::move(held);
  w.flush = w.held.size();
}

std::vector<uint64_t> InputOrder::forget(std::string_view label) {
  std::vector<uint64_t> dropped;
  auto it = m_windows.find(label);
  if (it == m_windows.end()) return dropped;
  for (const Held& h : it->second.held) dropped.push_back(h.id);
  m_windows.erase(it);
  return dropped;
}

bool InputOrder::holding(std::string_view label) const {
  auto it = m_windows.find(label);
  return it != m_windows.end() && !it->second.held.empty();
}

}  // namespace quillet::shell
