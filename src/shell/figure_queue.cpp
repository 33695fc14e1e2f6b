#include "shell/figure_queue.h"

#include <utility>

namespace quillet::shell {

FigureQueue::Took FigureQueue::push(FigureFrame frame) {
  if (m_waiting.empty() && m_painted) {
    m_shown = std::move(frame);
    m_painted = false;
    return Took::kShown;
  }
  m_waiting.push_back(std::move(frame));
  if (m_waiting.size() > kMaxWaiting) {
    m_waiting.pop_front();
    ++m_dropped;
  }
  return Took::kWaiting;
}

bool FigureQueue::advance() {
  if (!m_painted || m_waiting.empty()) return false;
  m_shown = std::move(m_waiting.front());
  m_waiting.pop_front();
  m_painted = false;
  return true;
}

void FigureQueue::clear() {
  m_shown = {};
  m_waiting.clear();
  // Nothing is left to be seen first: the next frame shows at once.
  m_painted = true;
}

}  // namespace quillet::shell
