/*
 * Tests pinning windows on top and making them transparent: first the plain rules for alpha,
 * timing and labels, then the two commands against a fake native layer. configure() changes the
 * window's entry in WindowPins, sends a changed event and raises the revision by one, even when
 * the native work fails or is not needed; requests refused by validation leave no trace. get()
 * only reads, but compares the stored state with the native window, so it can report a change made
 * from outside.
 */
#include "window_pin/window_pin.h"

#include <gtest/gtest.h>

#include "commands/window_pin.h"
#include "game_mode/command_runner.h"
#include "window_pin/fake/fake_native_pin.h"

namespace quillet::window_pin {
namespace {

using nlohmann::json;
using shell::fake::FakeApp;
using testing::make_call;
using testing::run_task;

TEST(WindowPinAlpha, RoundsHalfUp) {
  const struct {
    uint8_t t;
    uint8_t alpha;
  } kCases[] = {{0, 255}, {1, 252}, {10, 230}, {25, 191}, {50, 128}, {75, 64}, {80, 51}};
  for (const auto& c : kCases) EXPECT_EQ(transparency_alpha(c.t), c.alpha) << int(c.t);
}

// A state not yet shown is tolerated for less than two seconds after the pin: 1999 ms holds, 2000
// ms does not. Once it has been shown, losing it counts at once, even after 10 ms, because the
// window manager had already answered.
TEST(WindowPinKeepAbove, TheWindowManagersAnswerMayComeLate) {
  using std::chrono::milliseconds;
  const struct {
    bool shown_now;
    bool shown_since_pin;
    milliseconds since_pin;
    bool holds;
  } kCases[] = {
      {true, false, milliseconds(0), true},       {true, true, milliseconds(60'000), true},
      {false, false, milliseconds(0), true},      {false, false, milliseconds(1'999), true},
      {false, false, milliseconds(2'000), false}, {false, true, milliseconds(10), false},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(keep_above_holds(c.shown_now, c.shown_since_pin, c.since_pin), c.holds)
        << c.shown_now << c.shown_since_pin << c.since_pin.count();
  }
}

// main, focus and calendar must match exactly, including case. The memo- and timer- prefixes need
// something after the hyphen.
TEST(WindowPinLabels, OnlyProgramWindowsArePinnable) {
  for (const char* yes : {"main", "focus", "calendar", "memo-1", "timer-abc"})
    EXPECT_TRUE(is_pinnable_label(yes)) << yes;
  for (const char* no : {"companion", "companion-menu", "companion-list", "reminder-3", "memo-",
                         "timer-", "Main", ""}) {
    EXPECT_FALSE(is_pinnable_label(no)) << no;
  }
}

class WindowPinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The companion and reminder windows exist here too, so their refusals come from the label
    // rule and not from a missing window.
    for (const char* label : {"main", "memo-1", "companion", "reminder-1"})
      app.window_set.add(label, {});
    native = std::make_shared<fake::FakeNativePin>();
    pins = std::make_shared<WindowPins>(native);
    app.state().manage(pins);
  }

  commands::Answer configure(const std::string& label, json args) {
    return run_task(app, commands::configure_window_pin(
                             make_call(app, "configure_window_pin", label, std::move(args))));
  }
  commands::Answer get(const std::string& label) {
    return run_task(app, commands::get_window_pin(make_call(app, "get_window_pin", label)));
  }
  // Returns a reference into the fake, so a test can change the native window behind the command's
  // back as well as inspect it.
  fake::FakeNativeWindow& native_of(const std::string& label) {
    return native->at(app.windows().native_handle(label).value());
  }

  FakeApp app;
  std::shared_ptr<fake::FakeNativePin> native;
  std::shared_ptr<WindowPins> pins;
};

TEST_F(WindowPinTest, NeverConfiguredWindowReadsAsNewAndCreatesNoEntry) {
  auto answer = get("main");
  ASSERT_TRUE(answer);
  EXPECT_EQ(*answer, (nlohmann::ordered_json{{"revision", 0},
                                             {"supported", true},
                                             {"pinned", false},
                                             {"transparency", 0},
                                             {"error", nullptr}}));
  EXPECT_TRUE(pins->entries.empty());
}

// Exactly one of pinned and transparency must be given, and null counts as absent: null with 90 is
// therefore a transparency request, refused for its range, while two nulls are an empty request.
TEST_F(WindowPinTest, RequestValidation) {
  const struct {
    const char* label;
    json args;
    const char* error;
  } kCases[] = {
      {"companion", {{"pinned", true}}, "forbidden"},
      {"reminder-1", {{"pinned", true}}, "forbidden"},
      {"main", {{"pinned", true}, {"transparency", 30}}, "invalidRequest"},
      {"main", {{"pinned", nullptr}, {"transparency", 90}}, "invalidTransparency"},
      {"main", {{"pinned", true}, {"transparency", 81}}, "invalidTransparency"},
      {"main", json::object(), "invalidRequest"},
      {"main", {{"pinned", nullptr}, {"transparency", nullptr}}, "invalidRequest"},
  };
  for (const auto& c : kCases) {
    auto answer = configure(c.label, c.args);
    ASSERT_FALSE(answer) << c.args.dump();
    EXPECT_EQ(answer.error(), c.error) << c.args.dump();
  }
  // 256 does not fit the byte the value is decoded into, so it fails before the range check that
  // refuses 81; only the refusal is checked here, not its text.
  EXPECT_FALSE(configure("main", {{"transparency", 256}})) << "decoding refuses more than 255";
  EXPECT_EQ(get("companion").error(), "forbidden");
  EXPECT_TRUE(pins->entries.empty());
  EXPECT_TRUE(app.event_log.sent().empty());
}

// Unlike a validation error, this one is stored in the entry: the caller gets an error, but the
// window still receives an event with revision 1.
TEST_F(WindowPinTest, TransparencyOnAnUnpinnedWindowStillCounts) {
  auto answer = configure("main", {{"transparency", 30}});
  EXPECT_EQ(answer.error(), "notPinned");
  auto events = app.event_log.named(kChangedEvent);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].to, "main");
  EXPECT_EQ(events[0].payload["error"], "notPinned");
  EXPECT_EQ(events[0].payload["revision"], 1);
  EXPECT_EQ((*get("main"))["error"], "notPinned")
      << "the stored error survives until the next configure";
}

TEST_F(WindowPinTest, PinTransparencyUnpinAndPinAgain) {
  // Sets the state that unpinning has to bring back.
  app.window_set.find("main")->always_on_top = false;
  auto pinned = configure("main", {{"pinned", true}});
  ASSERT_TRUE(pinned) << pinned.error();
  EXPECT_EQ((*pinned)["pinned"], true);
  EXPECT_EQ((*pinned)["error"], nullptr);
  EXPECT_TRUE(app.window_set.find("main")->always_on_top);
  EXPECT_EQ(native_of("main").attributes.alpha, 255) << "a first pin is opaque but layered";
  EXPECT_TRUE(native_of("main").layered);

  auto forty = configure("main", {{"transparency", 40}});
  ASSERT_TRUE(forty);
  EXPECT_EQ((*forty)["transparency"], 40);
  EXPECT_EQ(native_of("main").attributes.alpha, transparency_alpha(40));

  auto unpinned = configure("main", {{"pinned", false}});
  ASSERT_TRUE(unpinned);
  EXPECT_EQ((*unpinned)["pinned"], false);
  EXPECT_FALSE(app.window_set.find("main")->always_on_top)
      << "the earlier always-on-top state comes back";
  EXPECT_FALSE(native_of("main").layered)
      << "a window that was never layered is not layered after unpin";

  auto again = configure("main", {{"pinned", true}});
  ASSERT_TRUE(again);
  // Unpinning clears the pin but keeps the chosen transparency of 40 in the entry, so the second
  // pin does not start opaque like the first.
  EXPECT_EQ(native_of("main").attributes.alpha, transparency_alpha(40))
      << "the stored transparency applies at once";
  // Pin, transparency, unpin and pin again make four requests.
  EXPECT_EQ((*again)["revision"], 4);

  // Pinning a pinned window changes nothing native but still counts.
  native->calls.clear();
  auto twice = configure("main", {{"pinned", true}});
  ASSERT_TRUE(twice);
  EXPECT_TRUE(native->calls.empty());
  EXPECT_EQ((*twice)["revision"], 5);
  EXPECT_EQ(app.event_log.named(kChangedEvent).size(), 5u);
}

TEST_F(WindowPinTest, UnpinRestoresAnEarlierLayeredStyle) {
  auto& win = native_of("memo-1");
  win.layered = true;
  // A colour key, an alpha and both flags, all different from what a pin sets, so the comparison
  // after the unpin shows that the whole saved style returned and not just the layered bit.
  win.attributes = {0x00FF00, 200, kLwaColorKey | kLwaAlpha};
  ASSERT_TRUE(configure("memo-1", {{"pinned", true}}));
  ASSERT_TRUE(configure("memo-1", {{"pinned", false}}));
  EXPECT_TRUE(native_of("memo-1").layered);
  EXPECT_EQ(native_of("memo-1").attributes,
            (SavedWindowStyle::Layered{0x00FF00, 200, kLwaColorKey | kLwaAlpha}));

  // The window is still layered, but its attributes can no longer be saved. Pinning is refused
  // because unpinning could not restore them.
  native_of("memo-1").attributes_readable = false;
  EXPECT_EQ(configure("memo-1", {{"pinned", true}}).error(), kUnsupportedLayeredWindow);
}

TEST_F(WindowPinTest, FailedPinIsUndoneAndFailedUndoIsReported) {
  // The pin gets as far as the transparency and fails there, so the steps already done are undone
  // and the window reads as unpinned.
  native->fail_transparency = "SetLayeredWindowAttributes: 5";
  auto failed = configure("main", {{"pinned", true}});
  EXPECT_EQ(failed.error(), "SetLayeredWindowAttributes: 5");
  EXPECT_EQ((*get("main"))["pinned"], false);

  // Now the undo fails as well. Both errors are joined, and the entry stays pinned because the
  // saved style in it is still needed to restore the window later.
  native->fail_unpin = "SetWindowPos: 1400";
  failed = configure("main", {{"pinned", true}});
  EXPECT_EQ(failed.error(), "SetLayeredWindowAttributes: 5; restore: SetWindowPos: 1400");
  auto status = *get("main");
  EXPECT_EQ(status["pinned"], true) << "a failed undo keeps the saved style";
  EXPECT_EQ(status["error"], "SetLayeredWindowAttributes: 5; restore: SetWindowPos: 1400");

  native->fail_transparency.clear();
  native->fail_unpin.clear();
  auto retried = configure("main", {{"pinned", false}});
  ASSERT_TRUE(retried);
  EXPECT_EQ((*retried)["pinned"], false);
  // The two failed pins used revisions 1 and 2, and the successful unpin takes 3.
  EXPECT_EQ((*retried)["revision"], 3);
}

TEST_F(WindowPinTest, DriftIsReportedOnEveryRead) {
  ASSERT_TRUE(configure("main", {{"pinned", true}}));
  // Drops the topmost state directly in the native window, as another program could; the stored
  // entry still says pinned.
  native_of("main").topmost = false;
  EXPECT_EQ((*get("main"))["error"], kNativePinChanged);
  EXPECT_EQ((*get("main"))["revision"], 1) << "reads never change the revision";
}

TEST_F(WindowPinTest, DestroyedWindowForgetsItsEntry) {
  ASSERT_TRUE(configure("memo-1", {{"pinned", true}}));
  ASSERT_TRUE(configure("memo-1", {{"transparency", 20}}));
  // Removes the whole entry, so a later window with the same label starts at revision 0 without
  // the old transparency of 20.
  forget_window_pin(app, "memo-1");
  EXPECT_EQ(*get("memo-1"), (nlohmann::ordered_json{{"revision", 0},
                                                    {"supported", true},
                                                    {"pinned", false},
                                                    {"transparency", 0},
                                                    {"error", nullptr}}));

  // Set by hand to reach the poisoned state. Both commands then answer "internal" instead of using
  // entries that may be half changed.
  pins->poisoned = true;
  EXPECT_EQ(get("main").error(), "internal");
  EXPECT_EQ(configure("main", {{"pinned", true}}).error(), "internal");
  forget_window_pin(app, "main");  // a poisoned lock leaves the map as it is and never fails
}

}  // namespace
}  // namespace quillet::window_pin
