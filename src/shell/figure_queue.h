#pragma once

// The frames of Nello's figure on their way to the screen. His page sends each frame as it
// computes it, never waiting for the one before to be shown: a round trip per picture paced his
// motion by the busiest process on the machine. The window shows the frames in the order sent,
// one per paint, so every pose the page sent reaches the screen (the top of a hop among them)
// however the messages bunch up on the way. When more than a few wait (the shell was held up and a
// burst came in), the oldest go, so he catches up rather than trailing the page. Plain data: the
// painter feeds it the window's paints and frame-clock ticks. Main thread only.

#include <cstddef>
#include <cstdint>
#include <deque>

#include "shell/figure_frame.h"

namespace quillet::shell {

class FigureQueue {
 public:
  // Frames that may wait for the window's paints: at 60 paints a second, a lag of 1/15 s.
  static constexpr size_t kMaxWaiting = 4;

  enum class Took {
    kShown,    // the frame shown from now on: its place (and the last one's) wants a paint
    kWaiting,  // behind the frame shown, which the window has not painted yet
  };

  // A frame the page sent.
  Took push(FigureFrame frame);
  // The window has painted since the frame shown became shown.
  void painted() { m_painted = true; }
  // A tick of the window's frame clock: the next waiting frame becomes the one shown, once the one
  // shown has been painted. True when the frame shown changed.
  bool advance();
  // Shows nothing and forgets what waits.
  void clear();

  const FigureFrame& shown() const { return m_shown; }
  bool waiting() const { return !m_waiting.empty(); }
  // Frames that went unseen, a burst's oldest.
  uint64_t dropped() const { return m_dropped; }

 private:
  FigureFrame m_shown;
  bool m_painted = true;
  std::deque<FigureFrame> m_waiting;
  uint64_t m_dropped = 0;
};

}  // namespace quillet::shell
