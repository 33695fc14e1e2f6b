/*
 * Holds one round at a time: after begin(2), a late end(1) changes nothing and answers false.
 */
#include "shell/reveal.h"

namespace quillet::shell {

void Reveal::begin(uint64_t round) {
  m_round = round;
  m_pending = true;
}

bool Reveal::end(uint64_t round) {
  if (!m_pending || round != m_round) return false;
  m_pending = false;
  return true;
}

bool Reveal::cancel() {
  const bool was = m_pending;
  m_pending = false;
  return was;
}

}  // namespace quillet::shell
