#pragma once

// Whether the user's desktop session is locked (the screen locker is up).
//
// The Linux source is logind's `LockedHint` of our own session, read over the system bus and
// cached as its change signals arrive; `locked()` only reads that cache. With no lock source at
// all (no system bus, no logind, no session of ours, a session that never reports the hint) the
// answer is "unlocked": a missing source must never read as locked for ever.
//
// Threads: every method may be called from any thread and never blocks. Construction of the
// Linux source never fails; a source that cannot be reached simply reports unlocked.

#include <memory>
#include <string>

namespace quillet::platform {

class SessionLock {
 public:
  virtual ~SessionLock() = default;

  // True while the session is known to be locked.
  [[nodiscard]] virtual bool locked() const = 0;
  // Whether a lock source answers at all; without one `locked()` is always false.
  [[nodiscard]] virtual bool has_source() const = 0;
};

// A source that never sees a lock, for processes (and tests) without a session.
class NoSessionLock final : public SessionLock {
 public:
  bool locked() const override { return false; }
  bool has_source() const override { return false; }
};

// logind's LockedHint of the session this process runs in (or, outside any session, the user's
// graphical session). `system_bus_address` overrides the system bus address (empty: the usual
// one); tests point it at nothing to check the no-source answer.
std::shared_ptr<SessionLock> make_logind_session_lock(std::string system_bus_address = {});

}  // namespace quillet::platform
