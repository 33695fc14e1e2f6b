#pragma once

// A window shown from hidden stays unseen (fully transparent, but mapped, so the window manager
// places and focuses it at once) until its view has drawn what its page shows: it never appears
// with its bare background first. A window whose role is to show at once (shell/window_roles.h)
// draws its own start and is shown as it is.

#include <cstdint>

namespace quillet::shell {

// The longest a shown window stays unseen: a page that never draws (its web process hung) still
// shows.
inline constexpr unsigned kRevealLimitMs = 5000;

// The opacity of one window through its shows. Each show from hidden starts a round (numbered by
// the caller, never twice the same), which ends once: at the view's drawing after the show, at
// the time limit, or when the window is hidden again. Until then the window shows nothing;
// afterwards it has the opacity last asked for.
class Reveal {
 public:
  void begin(uint64_t round);
  // The round's drawing or time limit: true when this ends the round under way now.
  bool end(uint64_t round);
  // A hide: true when a round was under way (it ends unseen).
  bool cancel();
  bool pending() const { return m_pending; }
  double opacity() const { return m_pending ? 0.0 : m_wanted; }
  void set_wanted(double opacity) { m_wanted = opacity; }

 private:
  uint64_t m_round = 0;
  bool m_pending = false;
  double m_wanted = 1.0;
};

}  // namespace quillet::shell
