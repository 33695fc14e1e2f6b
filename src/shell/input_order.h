#pragma once

// Keeps the key presses and the pointer presses that each window's page receives in the order the
// person made them. The web engine queues keys and pointer events to its page apart, each waiting
// on the page for the one before of its kind: a click can overtake the keys typed before it (the
// page still busy with them), and keys typed after a click can overtake it (the pointer's queue
// still busy with the motion that led there). So the shell holds
// - a key while a press it handed over is not yet handled,
// - a press while a key (or input-method commit) it handed over is not yet handled,
// - and anything behind a held event (a release, the motion of a drag) until that one goes,
// and hands them over in turn as the page says it has caught up. The page says what it has
// handled after each press it takes and when asked (`ask`); its first word says that it counts at
// all, and a window whose page never said so is not held. A page that goes quiet (it hangs, or a
// press landed where the page sees none) is given up on after a bound the caller keeps: what is
// held goes, in order, as if the page had caught up. A new page (a reload, a crash) gets what was
// held and is not held until it says it counts. Main thread only.

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/delivered_keys.h"

namespace quillet::shell {

class InputOrder {
 public:
  enum class Kind {
    kKey,    // a key press on its way to the page
    kPress,  // a pointer button press on the view
    kOther,  // a key or button release, a motion: waits only behind what is held
  };
  struct Counts {
    uint64_t keys = 0;
    uint64_t presses = 0;
    bool operator==(const Counts&) const = default;
  };

  // The keys handed to each page, as counted where the view takes them; outlives this.
  explicit InputOrder(const DeliveredKeys& keys) : m_keys(keys) {}

  // An event for the window's page: true to hand it over now, false when it is held as `id` (to
  // come out of `next` in its turn).
  [[nodiscard]] bool arrive(std::string_view label, Kind kind, uint64_t id);
  // The first held event if it may go now. Hand each over before asking for the next: a key
  // handed over counts among the delivered keys a press behind it waits for.
  std::optional<uint64_t> next(std::string_view label);
  // What the page is to say it has handled before the first held event may go, when that is not
  // what was last asked; the caller passes it on to the page.
  std::optional<Counts> ask(std::string_view label);
  // The page's word of what it has handled; true when it shows progress.
  bool on_handled(std::string_view label, Counts handled);
  // No progress for the caller's bound: every event held now goes, and the page is taken to have
  // handled everything it was handed.
  void give_up(std::string_view label);
  // The window's view committed a new document.
  void on_page_started(std::string_view label);
  // The window is gone: the events it held, which go nowhere.
  std::vector<uint64_t> forget(std::string_view label);
  bool holding(std::string_view label) const;

 private:
  struct Held {
    uint64_t id = 0;
    Kind kind = Kind::kOther;
  };
  struct Window {
    bool counting = false;  // the page said it counts
    // Keys handed to the page before it counted, which its count does not hold.
    uint64_t keys_before = 0;
    uint64_t presses = 0;  // handed over since the page counted
    Counts handled;
    std::deque<Held> held;
    size_t flush = 0;     // held events at the front that go whatever the counts
    bool assume = false;  // once those went, the page is taken to have caught up
    std::optional<Counts> asked;
  };
  Window& window(std::string_view label);
  Counts delivered(std::string_view label, const Window& w) const;
  bool waits(std::string_view label, const Window& w, Kind kind) const;

  const DeliveredKeys& m_keys;
  std::map<std::string, Window, std::less<>> m_windows;
};

}  // namespace quillet::shell
