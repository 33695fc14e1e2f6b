/*
 * Keeps a running count of input per window label, plus a bounded list of recent key stamps that
 * stops a returning press from being counted twice. Entries appear on the first press or
 * standalone commit; the queries and a page start never create one.
 */
#include "shell/delivered_keys.h"

#include <algorithm>

namespace quillet::shell {

DeliveredKeys::Window& DeliveredKeys::window(std::string_view label) {
  auto it = m_windows.find(label);
  if (it == m_windows.end()) it = m_windows.emplace(std::string(label), Window{}).first;
  return it->second;
}

bool DeliveredKeys::on_key_press(std::string_view label, KeyStamp stamp) {
  Window& w = window(label);
  if (std::find(w.recent.begin(), w.recent.end(), stamp) != w.recent.end()) return false;
  w.recent.push_back(stamp);
  // Past 512 stamps the oldest goes, and a press that old would count as new.
  if (w.recent.size() > kRemembered) w.recent.pop_front();
  ++w.count;
  return true;
}

void DeliveredKeys::on_commit(std::string_view label, During during) {
  if (during == During::kKeyPress) return;
  ++window(label).count;
}

void DeliveredKeys::on_page_started(std::string_view label) {
  // Only the count restarts; the stamps stay, so a press from before the load is still recognised.
  if (auto it = m_windows.find(label); it != m_windows.end()) it->second.count = 0;
}

void DeliveredKeys::forget(std::string_view label) {
  if (auto it = m_windows.find(label); it != m_windows.end()) m_windows.erase(it);
}

uint64_t DeliveredKeys::delivered(std::string_view label) const {
  auto it = m_windows.find(label);
  return it == m_windows.end() ? 0 : it->second.count;
}

bool DeliveredKeys::handed(std::string_view label, KeyStamp stamp) const {
  auto it = m_windows.find(label);
  if (it == m_windows.end()) return false;
  const auto& recent = it->second.recent;
  return std::find(recent.begin(), recent.end(), stamp) != recent.end();
}

}  // namespace quillet::shell
