/*
 * Drives InputOrder through a small stand-alone window and checks the order in which a page
 * receives keys, presses and other pointer events. An event goes to the page at once or is held
 * until the page reports having handled enough, the wait is given up, or a new page starts.
 * InputOrder relies on the DeliveredKeys it is built with for the number of keys handed over, so a
 * key has to be counted there when it reaches the page and not when it arrives.
 */
#include "shell/input_order.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace quillet::shell {
namespace {

using Kind = InputOrder::Kind;
using Counts = InputOrder::Counts;

constexpr std::string_view kMemo = "memo-1";

// The shell's side of one window as the GTK wiring runs it: what arrives is handed over at once
// or held, and after every step what may go is handed over in turn; the page's view counts the
// keys it takes. `page` is the order in which the page receives the events.
class Window {
 public:
  // The name is stored before InputOrder sees the id, because hand_over looks it up. True means
  // the event goes to the page now. On false InputOrder keeps the id and gives it back later
  // through next or forget.
  void arrive(Kind kind, const std::string& name) {
    const uint64_t id = m_next++;
    m_names[id] = {kind, name};
    if (m_order.arrive(kMemo, kind, id)) hand_over(id);
    pump();
  }
  // The counts are running totals and not differences: a page that took two keys one by one says
  // {1, 0} and then {2, 0}. The result tells whether the page moved on, and is kept for the
  // progress test.
  void page_says(Counts handled) {
    m_progress.push_back(m_order.on_handled(kMemo, handled));
    pump();
  }
  // A commit raises the key count without being an event to order. Nothing is added to m_page, yet
  // a press made after it has to wait.
  void commit() {
    m_keys.on_commit(kMemo, DeliveredKeys::During::kNothing);
    pump();
  }
  // No timer runs here: a step calls this when the wait is over. Giving up releases what is held
  // but keeps the totals, so after keys a, b, c, d and two presses the next press asks for 4/2.
  void bound() {
    m_order.give_up(kMemo);
    pump();
  }
  // Both objects learn of the new page before pump runs, so the held keys it hands over count for
  // that page and are not wiped by a later reset.
  void reload() {
    m_keys.on_page_started(kMemo);
    m_order.on_page_started(kMemo);
    pump();
  }
  // forget returns the ids still held, in order. They are listed as dropped and never reach the
  // page, so no pump follows.
  void close() {
    for (uint64_t id : m_order.forget(kMemo))
      m_dropped += (m_dropped.empty() ? "" : " ") + name(id);
    m_keys.forget(kMemo);
  }

  std::string m_page, m_asks, m_dropped;
  std::vector<bool> m_progress;

 private:
  // Each key gets a time of its own. With the same keycode and time, DeliveredKeys would take the
  // second key for the first one coming back and not count it.
  void hand_over(uint64_t id) {
    const auto& [kind, event] = m_names.at(id);
    if (kind == Kind::kKey) m_keys.on_key_press(kMemo, {m_time++, 38});
    m_page += (m_page.empty() ? "" : " ") + event;
  }
  // next is drained before ask, so that a request concerns only what still has to wait after
  // everything free has gone.
  void pump() {
    while (auto id = m_order.next(kMemo)) hand_over(*id);
    // A want is given out once: in the second case 2/0 is listed a single time, although pump runs
    // again for b and for {1, 0}.
    if (auto want = m_order.ask(kMemo)) {
      m_asks += (m_asks.empty() ? "" : " ") + std::to_string(want->keys) + "/" +
                std::to_string(want->presses);
    }
  }
  std::string name(uint64_t id) const { return m_names.at(id).second; }

  // Declared before m_order, which is built from it: members are constructed in the order of their
  // declaration.
  DeliveredKeys m_keys;
  InputOrder m_order{m_keys};
  std::map<uint64_t, std::pair<Kind, std::string>> m_names;
  uint64_t m_next = 1;
  uint32_t m_time = 100;
};

struct Step {
  enum Op { kKey, kPress, kOther, kSays, kCommit, kBound, kReload } op;
  std::string name;  // of the event
  Counts says;       // kSays
  std::string page;  // what the page has received after the step
};

// asks covers the whole case and is compared once at its end, while each step's page is the full
// sequence received so far.
struct Case {
  std::string name;
  std::vector<Step> steps;
  std::string asks;  // what the page was asked for, keys/presses
};

void run(Window& w, const Step& s) {
  switch (s.op) {
    case Step::kKey:
      return w.arrive(Kind::kKey, s.name);
    case Step::kPress:
      return w.arrive(Kind::kPress, s.name);
    case Step::kOther:
      return w.arrive(Kind::kOther, s.name);
    case Step::kSays:
      return w.page_says(s.says);
    case Step::kCommit:
      return w.commit();
    case Step::kBound:
      return w.bound();
    case Step::kReload:
      return w.reload();
  }
}

TEST(InputOrder, HandsKeysAndPressesOverInTheOrderTheyWereMade) {
  using enum Step::Op;
  // In the second case H and e have gone over, so click waits for 2/0 and b queues behind it. {1,
  // 0} is too little, {2, 0} frees click, and b then needs 2/1. Holding begins with the page's
  // first report, and keys handed over before that report are not waited for.
  const std::vector<Case> cases = {
      {"keys alone go at once, and nothing is asked",
       {{kSays, "", {0, 0}, ""}, {kKey, "H", {}, "H"}, {kKey, "e", {}, "H e"}},
       ""},
      {"keys then a press: the press waits for the keys",
       {{kSays, "", {0, 0}, ""},
        {kKey, "H", {}, "H"},
        {kKey, "e", {}, "H e"},
        {kPress, "click", {}, "H e"},
        {kKey, "b", {}, "H e"},
        {kSays, "", {1, 0}, "H e"},
        {kSays, "", {2, 0}, "H e click"},
        {kSays, "", {2, 1}, "H e click b"}},
       "2/0 2/1"},
      {"a press then keys: the keys wait for the press",
       {{kSays, "", {0, 0}, ""},
        {kPress, "click", {}, "click"},
        {kKey, "b", {}, "click"},
        {kKey, "o", {}, "click"},
        {kSays, "", {0, 1}, "click b o"},
        {kPress, "again", {}, "click b o"},
        {kSays, "", {2, 1}, "click b o again"}},
       "0/1 2/1"},
      {"a press the page has said it took holds nothing",
       {{kSays, "", {0, 0}, ""},
        {kPress, "click", {}, "click"},
        {kSays, "", {0, 1}, "click"},
        {kKey, "b", {}, "click b"}},
       ""},
      {"a release and a drag's motion keep their place behind a held press",
       {{kSays, "", {0, 0}, ""},
        {kKey, "H", {}, "H"},
        {kPress, "down", {}, "H"},
        {kOther, "move", {}, "H"},
        {kOther, "up", {}, "H"},
        {kKey, "b", {}, "H"},
        {kSays, "", {1, 0}, "H down move up"},
        {kSays, "", {1, 1}, "H down move up b"}},
       "1/0 1/1"},
      {"an input method's commit is a key a press waits for",
       {{kSays, "", {0, 0}, ""},
        {kCommit, "", {}, ""},
        {kPress, "click", {}, ""},
        {kSays, "", {1, 0}, "click"}},
       "1/0"},
      {"a page that never answers: after the bound all goes, in order",
       {{kSays, "", {0, 0}, ""},
        {kKey, "a", {}, "a"},
        {kPress, "click", {}, "a"},
        {kKey, "b", {}, "a"},
        {kPress, "again", {}, "a"},
        {kKey, "c", {}, "a"},
        {kBound, "", {}, "a click b again c"},
        {kKey, "d", {}, "a click b again c d"},
        // The bound passes for a late page as well: what it was handed since is waited for.
        {kPress, "late", {}, "a click b again c d"},
        {kSays, "", {4, 2}, "a click b again c d late"}},
       "1/0 4/2"},
      {"a page that never said it counts is not held",
       {{kKey, "a", {}, "a"}, {kPress, "click", {}, "a click"}, {kKey, "b", {}, "a click b"}},
       ""},
      {"keys handed over before the page counted are not waited for",
       {{kKey, "a", {}, "a"},
        {kSays, "", {0, 0}, "a"},
        {kPress, "click", {}, "a click"},
        {kKey, "b", {}, "a click"},
        {kSays, "", {0, 1}, "a click b"}},
       "0/1"},
      {"a view reloaded mid-hold: its new page gets what was held, unheld",
       {{kSays, "", {0, 0}, ""},
        {kKey, "a", {}, "a"},
        {kPress, "click", {}, "a"},
        {kKey, "b", {}, "a"},
        {kReload, "", {}, "a click b"},
        {kPress, "again", {}, "a click b again"},
        {kKey, "c", {}, "a click b again c"},
        {kSays, "", {0, 0}, "a click b again c"},
        {kPress, "new", {}, "a click b again c new"},
        {kKey, "d", {}, "a click b again c new"}},
       "1/0 0/1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Window w;
    for (size_t i = 0; i < c.steps.size(); ++i) {
      SCOPED_TRACE("step " + std::to_string(i));
      run(w, c.steps[i]);
      EXPECT_EQ(w.m_page, c.steps[i].page);
    }
    EXPECT_EQ(w.m_asks, c.asks);
  }
}

TEST(InputOrder, AWindowClosedMidHoldDropsWhatItHeld) {
  Window w;
  // This first report turns holding on. Without it, click would go straight to the page.
  w.page_says({0, 0});
  w.arrive(Kind::kKey, "a");
  w.arrive(Kind::kPress, "click");
  w.arrive(Kind::kKey, "b");
  w.close();
  EXPECT_EQ(w.m_page, "a");
  // Only the held events are dropped. The key a had reached the page before the press and stays in
  // m_page.
  EXPECT_EQ(w.m_dropped, "click b");
  // A window of the same name later is a new one: not held until its page counts.
  w.arrive(Kind::kPress, "new");
  w.arrive(Kind::kKey, "c");
  EXPECT_EQ(w.m_page, "a new c");
}

TEST(InputOrder, OnlyAPageThatMovesShowsProgress) {
  Window w;
  w.page_says({0, 0});  // its first word
  w.arrive(Kind::kKey, "a");
  w.arrive(Kind::kPress, "click");
  w.page_says({0, 0});
  w.page_says({1, 0});
  w.page_says({1, 0});
  w.page_says({0, 0});  // late, out of turn: never takes the count back
  // The first report counts as progress even at {0, 0}. After it only {1, 0} does, which also
  // frees click, while a repeated or lower count gives false.
  EXPECT_EQ(w.m_progress, (std::vector<bool>{true, false, true, false, false}));
  EXPECT_EQ(w.m_page, "a click");
}

TEST(InputOrder, WindowsAreOrderedApart) {
  DeliveredKeys keys;
  InputOrder order(keys);
  order.on_handled("memo-1", {0, 0});
  order.on_handled("calendar", {0, 0});
  // The true result itself marks the press as handed over: no other call is made for it, yet the
  // next key of memo-1 is held. The calendar has no press outstanding, so its key goes.
  ASSERT_TRUE(order.arrive("memo-1", Kind::kPress, 1));
  EXPECT_FALSE(order.arrive("memo-1", Kind::kKey, 2));
  EXPECT_TRUE(order.arrive("calendar", Kind::kKey, 3));
  EXPECT_TRUE(order.holding("memo-1"));
  EXPECT_FALSE(order.holding("calendar"));
}

}  // namespace
}  // namespace quillet::shell
