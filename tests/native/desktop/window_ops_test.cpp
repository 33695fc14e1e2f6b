/*
 * Checks the window operations, the close and destroy events and the focused-window query on fake
 * windows that log the calls made on them. An operation finds its window by label and gives an
 * error when there is none. The close handler hides certain windows instead of letting them close,
 * and the destroy handler announces the label to every window.
 */
#include "desktop/window_ops.h"

#include <gtest/gtest.h>

#include "app/app_fixture.h"
#include "runtime/diagnostics.h"

namespace quillet::app {
namespace {

using shell::fake::FakeWindow;

TEST(WindowOps, EachOperationByVisibility) {
  using Op = Result<> (*)(shell::App&, std::string_view);
  // A row gives the window before, its state after and the exact calls in order. A minimised
  // window counts as not shown, so toggling and bringing forward both restore it: unminimize,
  // show, then focus. bring_window_to_front leaves an already visible window alone, without even
  // focusing it, while show_window shows and focuses it again.
  const struct {
    const char* name;
    Op op;
    FakeWindow before;
    bool visible, minimized, focused;
    std::vector<std::string> calls;
  } kCases[] = {
      {"front on visible", bring_window_to_front, {.visible = true}, true, false, false, {}},
      {"front on hidden",
       bring_window_to_front,
       {},
       true,
       false,
       true,
       {"show memo-1", "set_focus memo-1"}},
      {"front on minimised",
       bring_window_to_front,
       {.visible = true, .minimized = true},
       true,
       false,
       true,
       {"unminimize memo-1", "show memo-1", "set_focus memo-1"}},
      {"toggle visible",
       toggle_window_visibility,
       {.visible = true},
       false,
       false,
       false,
       {"hide memo-1"}},
      {"toggle minimised",
       toggle_window_visibility,
       {.visible = true, .minimized = true},
       true,
       false,
       true,
       {"unminimize memo-1", "show memo-1", "set_focus memo-1"}},
      {"show hidden", show_window, {}, true, false, true, {"show memo-1", "set_focus memo-1"}},
      {"show visible",
       show_window,
       {.visible = true},
       true,
       false,
       true,
       {"show memo-1", "set_focus memo-1"}},
      {"hide", hide_window, {.visible = true}, false, false, false, {"hide memo-1"}},
  };
  for (const auto& c : kCases) {
    testing::AppFixture f;
    f.app.window_set.add("memo-1", c.before);
    ASSERT_TRUE(c.op(f.app, "memo-1")) << c.name;
    const auto* w = f.app.window_set.find("memo-1");
    EXPECT_EQ(w->visible, c.visible) << c.name;
    EXPECT_EQ(w->minimized, c.minimized) << c.name;
    EXPECT_EQ(w->focused, c.focused) << c.name;
    EXPECT_EQ(f.app.window_set.calls(), c.calls) << c.name;
  }
}

TEST(WindowOps, UnknownLabelAnswersTheNotFoundTextAndTouchesNothing) {
  testing::AppFixture f;
  for (auto op : {hide_window, bring_window_to_front, toggle_window_visibility, show_window}) {
    auto done = op(f.app, "memo-x");
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().message, "창을 찾을 수 없습니다: memo-x");
  }
  EXPECT_TRUE(f.app.window_set.calls().empty());
}

TEST(WindowEvents, DashboardAndCompanionTrioHideOnCloseOthersClose) {
  testing::AppFixture f;
  f.app.window_set.add("memo-1", {.visible = true});
  for (const char* label : {"main", "companion", "companion-menu", "companion-list"}) {
    f.app.window_set.find(label)->visible = true;
    EXPECT_EQ(on_window_close_requested(f.app, label), CloseDecision::kPrevent) << label;
    EXPECT_FALSE(f.app.window_set.find(label)->visible) << label;
  }
  EXPECT_EQ(on_window_close_requested(f.app, "memo-1"), CloseDecision::kAllow);
  // The label must match in full: "mainx" merely begins like "main" and may close.
  EXPECT_EQ(on_window_close_requested(f.app, "mainx"), CloseDecision::kAllow);
  EXPECT_TRUE(f.app.event_log.named("window:closed").empty());

  RecordedDiagnostics diagnostics;
  // The close is prevented even when hiding fails; the failure goes to the diagnostics.
  f.app.window_set.fail_on("main", "no");
  EXPECT_EQ(on_window_close_requested(f.app, "main"), CloseDecision::kPrevent);
  EXPECT_EQ(diagnostics.lines(), std::vector<std::string>{"대시보드 창 숨김 실패: no"});
}

TEST(WindowEvents, DestroyedWindowIsAnnouncedToEveryWindow) {
  testing::AppFixture f;
  // No such window was added here: the handler works from the label alone, and the event has no
  // addressee, which makes it a broadcast.
  on_window_destroyed(f.app, "memo-7");
  auto sent = f.app.event_log.named("window:closed");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_FALSE(sent[0].to.has_value());
  EXPECT_EQ(sent[0].payload, nlohmann::json({{"label", "memo-7"}}));
}

TEST(FocusedWindowQuery, AnswersTheFocusedLabelOrNull) {
  testing::AppFixture f;
  auto none = f.invoke("get_focused_app_window_label");
  EXPECT_EQ(**none.answer, commands::Answer(nullptr));
  f.app.window_set.add("calendar", {.visible = true, .focused = true});
  // An error on another window must not spoil the query: calendar has the focus and its label is
  // still the answer.
  f.app.window_set.fail_on("companion", "unreadable");
  auto calendar = f.invoke("get_focused_app_window_label");
  EXPECT_EQ(**calendar.answer, commands::Answer("calendar"));
}

}  // namespace
}  // namespace quillet::app
