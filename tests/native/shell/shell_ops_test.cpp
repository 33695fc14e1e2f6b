/*
 * Runs shell operations as a page would, by caller label, operation name and JSON arguments,
 * against a fake app and a host whose callbacks record what they were asked. A call must pass the
 * caller's grants, resolved from the builtin manifest, and the checks on its arguments before it
 * reaches the fake windows, the fake store or a callback. The tests then read those records to
 * show that a refused call changed nothing. One form of run_shell_op returns its answer, the other
 * hands it to a Reply. A test sets or clears a callback to see how the operation answers with and
 * without it.
 */
#include "shell/shell_ops.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <tuple>

#include "shell/fake/fake_app.h"

namespace quillet::shell {
namespace {

using nlohmann::json;

class ShellOpsTest : public ::testing::Test {
 protected:
  // Takes the grants from the builtin manifest, so the refusals below follow its rules and not a
  // table made up for the test. The host gets pointers to app and table, which are members of the
  // same fixture and must not be replaced by other objects while it is in use.
  void SetUp() override {
    auto manifest = builtin_manifest();
    ASSERT_TRUE(manifest.has_value());
    table = std::move(*PermissionTable::resolve(manifest->grants));
    for (const char* label : {"main", "companion", "companion-menu", "companion-list"})
      app.window_set.add(label);
    host.app = &app;
    host.permissions = &table;
    host.opener_allow = manifest->opener_allow;
    host.opener_deny = manifest->opener_deny;
    // Records the config and also adds the label to the window set. Without the second step a
    // later call could not find the new window, and a second create under the same label would not
    // be refused.
    host.create_window = [this](WindowConfig c) -> Result<> {
      created.push_back(c);
      app.window_set.add(c.label);
      return {};
    };
    host.open_url = [this](std::string_view url) -> Result<> {
      opened.emplace_back(url);
      return {};
    };
    host.intercept_close = [this](std::string_view label, bool on) -> Result<> {
      intercepted.emplace_back(std::string(label), on);
      return {};
    };
    host.system_theme = [] { return std::string("dark"); };
    host.system_locale = [] { return std::string("ko-KR"); };
  }

  // The answer holds either the JSON value or the error text, so tests check one with value() and
  // the other with error().
  commands::Answer run(const char* caller, const char* op, json args = json::object()) {
    return run_shell_op(host, op, caller, args);
  }

  fake::FakeApp app;
  // Holds no grants until SetUp moves the manifest's table in; the object itself stays in place,
  // so its address remains good for the host.
  PermissionTable table = std::move(*PermissionTable::resolve({}));
  ShellOpHost host;
  std::vector<WindowConfig> created;
  std::vector<std::string> opened;
  std::vector<std::pair<std::string, bool>> intercepted;
};

TEST_F(ShellOpsTest, OnlyTheCallersGrantsCount) {
  // The companion moves the quick menu, whose own grant lacks that permission.
  ASSERT_TRUE(
      run("companion", "window.setPosition", {{"label", "companion-menu"}, {"x", 10}, {"y", 20}}));
  EXPECT_EQ(app.window_set.find("companion-menu")->rect.x, 10);
  EXPECT_EQ(run("companion-menu", "window.setPosition", {{"x", 1}, {"y", 2}}).error(),
            "shell operation window.setPosition is not allowed");
  EXPECT_EQ(run("companion", "window.hide").error(), "shell operation window.hide is not allowed");
  ASSERT_TRUE(run("companion-list", "window.hide"));
  EXPECT_EQ(run("main", "window.setSize", {{"width", 10}, {"height", 10}}).error(),
            "shell operation window.setSize is not allowed");
  // No window is labelled memo here, yet the answer is the refusal and not "window not found": the
  // grants are weighed before the window is looked up.
  EXPECT_EQ(run("memo", "window.show").error(), "shell operation window.show is not allowed");
  EXPECT_EQ(run("main", "notification.show", {{"title", "t"}, {"body", "b"}}).error(),
            "shell operation notification.show is not allowed");
  // The refused notification was not shown, so the refusal comes before the act.
  EXPECT_TRUE(app.toasts.shown().empty());
  EXPECT_EQ(run("main", "window.fly").error(), "unknown shell operation: window.fly");
}

TEST_F(ShellOpsTest, ActsOnTheCallerUnlessALabelIsNamed) {
  ASSERT_TRUE(run("companion", "window.setSize", {{"width", 161.4}, {"height", 180}}));
  // A size may have a fraction: the width of 161.4 is kept as 161.
  EXPECT_EQ(app.window_set.find("companion")->rect, (Rect{0, 0, 161, 180}));
  EXPECT_EQ(run("companion", "window.isVisible").value(), false);
  ASSERT_TRUE(run("companion", "window.show"));
  EXPECT_EQ(run("companion", "window.isVisible").value(), true);
  EXPECT_EQ(run("main", "window.outerRect", {{"label", "companion"}}).value(),
            (json{{"x", 0}, {"y", 0}, {"width", 161}, {"height", 180}}));
  EXPECT_EQ(run("main", "window.show", {{"label", "nope"}}).error(), "window not found: nope");
  // The labels come back in alphabetical order, not in the order SetUp adds them.
  EXPECT_EQ(run("main", "window.labels").value(),
            (json{"companion", "companion-list", "companion-menu", "main"}));
  // The height is fine in both calls, so the width alone is refused, once for being text and once
  // for being negative.
  EXPECT_FALSE(run("companion", "window.setSize", {{"width", "wide"}, {"height", 1}}));
  EXPECT_FALSE(run("companion", "window.setSize", {{"width", -5}, {"height", 1}}));
}

TEST_F(ShellOpsTest, PositionsAndThePointerAreInPhysicalPixels) {
  auto& companion = *app.window_set.find("companion");
  // The rectangle is in logical units and the answers are in physical ones. At scale 2 the
  // position 100, 50 is answered as 200, 100. The cursor is physical already and comes back as
  // 640, 300 without scaling.
  companion.rect = Rect{100, 50, 160, 180};
  companion.scale = 2.0;
  app.window_set.cursor = Point{640, 300};
  EXPECT_EQ(run("companion", "window.outerPosition").value(), (json{{"x", 200}, {"y", 100}}));
  EXPECT_EQ(run("companion", "window.scaleFactor").value(), 2.0);
  EXPECT_EQ(run("companion", "window.cursorPosition").value(), (json{{"x", 640}, {"y", 300}}));
  EXPECT_EQ(run("companion", "window.currentMonitor").value(),
            (json{{"workArea", {{"x", 0}, {"y", 0}, {"width", 3840}, {"height", 2080}}}}));
  // The menu's scale was left alone, so it gets the work area as 1920 by 1040, where the companion
  // at scale 2 got 3840 by 2080.
  EXPECT_EQ(run("companion-menu", "window.currentMonitor").value(),
            (json{{"workArea", {{"x", 0}, {"y", 0}, {"width", 1920}, {"height", 1040}}}}));
  EXPECT_EQ(run("main", "window.outerPosition", {{"label", "nope"}}).error(),
            "window not found: nope");
}

TEST_F(ShellOpsTest, ThePointerWatchTellsTheCallerAndAnswersThePointerOnceItWatches) {
  std::vector<std::string> armed;
  // What the callback answers: success as it stands here, and an error once the test assigns one
  // further down.
  Result<> outcome;
  host.watch_pointer_motion = [&](std::string_view label) -> Result<> {
    armed.emplace_back(label);
    // The pointer's place is read after the watch is on.
    app.window_set.cursor = Point{700, 20};
    return outcome;
  };
  // Differs from the place the callback sets, so an answer of 640, 300 would show that the pointer
  // was read too early.
  app.window_set.cursor = Point{640, 300};
  EXPECT_EQ(run("companion", "window.watchPointerMotion", {{"label", "main"}}).value(),
            (json{{"x", 700}, {"y", 20}}));
  // The label in the arguments was main, yet the watch was armed for the caller.
  EXPECT_EQ(armed, (std::vector<std::string>{"companion"}));
  EXPECT_EQ(run("main", "window.watchPointerMotion").error(),
            "shell operation window.watchPointerMotion is not allowed");
  EXPECT_EQ(armed.size(), 1u);

  outcome = fail("the pointer's motion cannot be watched");
  EXPECT_EQ(run("companion", "window.watchPointerMotion").error(),
            "the pointer's motion cannot be watched");
  // A host without the callback answers in the same words as a watch that failed, so a page has
  // one case to handle.
  host.watch_pointer_motion = nullptr;
  EXPECT_EQ(run("companion", "window.watchPointerMotion").error(),
            "the pointer's motion cannot be watched");
}

TEST_F(ShellOpsTest, APageLearnsOnlyTheKeysHandedToItsOwnWindow) {
  // With no key counter on the host the answer is 0, not an error.
  EXPECT_EQ(run("main", "window.deliveredKeys").value(), 0);
  auto keys = std::make_shared<DeliveredKeys>();
  host.delivered_keys = keys;
  // Two presses for main and one for the companion, so the counts expected below are 2 and 1, and
  // a mixed-up window would show.
  keys->on_key_press("main", {1, 38});
  keys->on_key_press("main", {2, 38});
  keys->on_key_press("companion", {3, 38});
  EXPECT_EQ(run("main", "window.deliveredKeys").value(), 2);
  // A label named in the arguments is not another window's count.
  EXPECT_EQ(run("main", "window.deliveredKeys", {{"label", "companion"}}).value(), 2);
  EXPECT_EQ(run("companion", "window.deliveredKeys").value(), 1);
}

TEST_F(ShellOpsTest, APageTellsWhatItHandledForItsOwnWindowOnly) {
  std::vector<std::tuple<std::string, uint64_t, uint64_t>> told;
  // With no callback on the host the report is dropped and answered with null, where painting a
  // figure without its callback is an error.
  EXPECT_EQ(run("main", "window.inputHandled", {{"keys", 1}, {"presses", 0}}).value(), nullptr);
  host.input_handled = [&](std::string_view label, InputOrder::Counts handled) {
    told.emplace_back(label, handled.keys, handled.presses);
  };
  EXPECT_EQ(
      run("main", "window.inputHandled", {{"keys", 3}, {"presses", 1}, {"label", "other"}}).value(),
      nullptr);
  // Both counts are required and must be numbers not below zero; a number written as text is
  // refused too.
  EXPECT_FALSE(run("main", "window.inputHandled", {{"keys", 3}}).has_value());
  EXPECT_FALSE(run("main", "window.inputHandled", {{"keys", -1}, {"presses", 0}}).has_value());
  EXPECT_FALSE(run("main", "window.inputHandled", {{"keys", "3"}, {"presses", 0}}).has_value());
  using Told = std::tuple<std::string, uint64_t, uint64_t>;
  // Only the one well-formed report got through, under the caller's label and not the "other"
  // named in its arguments.
  EXPECT_EQ(told, (std::vector<Told>{{"main", 3, 1}}));
}

TEST_F(ShellOpsTest, PaintsTheFigureOfTheCallerFromACheckedFrame) {
  std::vector<std::pair<std::string, size_t>> painted;
  host.paint_figure = [&](std::string_view label, FigureFrame frame) -> Result<> {
    painted.emplace_back(label, frame.images.size());
    return {};
  };
  // An image is a flat array of eight entries: the key, six matrix numbers and the opacity.
  const json frame = {{"scale", 0.375},
                      {"images", {{"/assets/head.png", 0.375, 0, 0, 0.375, 3, 12, 1}}}};
  EXPECT_EQ(run("companion", "window.paintFigure", frame).value(), json(nullptr));
  EXPECT_EQ(run("main", "window.paintFigure", frame).error(),
            "shell operation window.paintFigure is not allowed");
  // json::array is spelled out because a braced pair that starts with a string would be taken for
  // an object's key and value. The image has two entries where eight are needed.
  EXPECT_EQ(run("companion", "window.paintFigure",
                {{"scale", 0.375}, {"images", json::array({json::array({"/x", 1})})}})
                .error(),
            "a figure image must be [key, a, b, c, d, e, f, opacity]");
  // Of the three calls so far only the first reached the callback; the one without a grant and the
  // one with a malformed image did not.
  EXPECT_EQ(painted, (std::vector<std::pair<std::string, size_t>>{{"companion", 1}}));
  host.paint_figure = nullptr;
  EXPECT_EQ(run("companion", "window.paintFigure", frame).error(),
            "the shell cannot paint the figure");
}

TEST_F(ShellOpsTest, KeepsTheRestingFigureOfTheCallerFromACheckedFrame) {
  std::vector<std::pair<std::string, size_t>> kept;
  host.keep_resting_figure = [&](std::string_view label, FigureFrame frame) -> Result<> {
    kept.emplace_back(label, frame.images.size());
    return {};
  };
  const json frame = {{"scale", 0.375},
                      {"images", {{"/assets/head.png", 0.375, 0, 0, 0.375, 3, 12, 1}}}};
  // A label in the arguments names no other window: the caller's own figure is kept.
  json elsewhere = frame;
  elsewhere["label"] = "main";
  EXPECT_EQ(run("companion", "window.keepRestingFigure", elsewhere).value(), json(nullptr));
  EXPECT_EQ(run("main", "window.keepRestingFigure", frame).error(),
            "shell operation window.keepRestingFigure is not allowed");
  // This image has all eight entries in order, so it is refused for its key alone, which climbs
  // upward with "..".
  EXPECT_EQ(run("companion", "window.keepRestingFigure",
                {{"scale", 0.375},
                 {"images", json::array({json::array({"/../x.png", 1, 0, 0, 1, 0, 0, 1})})}})
                .error(),
            "a figure image's key is not an image path");
  EXPECT_EQ(kept, (std::vector<std::pair<std::string, size_t>>{{"companion", 1}}));
  host.keep_resting_figure = nullptr;
  EXPECT_EQ(run("companion", "window.keepRestingFigure", frame).error(),
            "the shell cannot keep the figure");
}

TEST_F(ShellOpsTest, TheInputRegionShapesOnlyTheCallersWindowFromCheckedRectangles) {
  std::vector<std::pair<std::string, std::vector<CssRect>>> shaped;
  host.set_input_region = [&](std::string_view label, std::vector<CssRect> rects) -> Result<> {
    shaped.emplace_back(std::string(label), std::move(rects));
    return {};
  };
  const json rects = json::array({{{"x", 17}, {"y", 57}, {"width", 126}, {"height", 108}}});
  // The label in the arguments is ignored: the region goes to the companion, which made the call.
  EXPECT_TRUE(run("companion", "window.setInputRegion", {{"rects", rects}, {"label", "main"}}));
  ASSERT_EQ(shaped.size(), 1u);
  EXPECT_EQ(shaped[0].first, "companion");
  EXPECT_EQ(shaped[0].second, (std::vector<CssRect>{{17, 57, 126, 108}}));
  EXPECT_EQ(run("main", "window.setInputRegion", {{"rects", rects}}).error(),
            "shell operation window.setInputRegion is not allowed");
  // A value of the wrong type and a missing one get the same message, which names the field at
  // fault.
  EXPECT_EQ(run("companion", "window.setInputRegion", {{"rects", 5}}).error(),
            "shell operation window.setInputRegion: rects: expected an array");
  EXPECT_EQ(run("companion", "window.setInputRegion").error(),
            "shell operation window.setInputRegion: rects: expected an array");
  // Still the one region from the first call, so none of the refused ones was passed on in part.
  EXPECT_EQ(shaped.size(), 1u);
  host.set_input_region = nullptr;
  EXPECT_EQ(run("companion", "window.setInputRegion", {{"rects", rects}}).error(),
            "this window cannot be shaped");
}

TEST_F(ShellOpsTest, CreatesWindowsOnceUnderALabel) {
  const json memo = {{"label", "memo-1"}, {"url", "index.html#/memo/1"},
                     {"title", "Memo"},   {"width", 320},
                     {"height", 400},     {"visible", false}};
  ASSERT_TRUE(run("main", "window.create", memo));
  ASSERT_EQ(created.size(), 1u);
  EXPECT_EQ(created[0].url, "index.html#/memo/1");
  EXPECT_FALSE(created[0].visible);
  // The arguments do not mention drag and drop, and it comes out switched off.
  EXPECT_FALSE(created[0].drag_drop);
  // The companion's list may create windows, so here the label already in use is the reason. The
  // memo window has no such grant and is refused for that first, though its label is in use as
  // well.
  EXPECT_EQ(run("companion-list", "window.create", memo).error(), "window exists");
  EXPECT_EQ(run("memo-1", "window.create", memo).error(),
            "shell operation window.create is not allowed");
  ASSERT_TRUE(run("memo-1", "window.setTitle", {{"title", "Groceries"}}));
  EXPECT_EQ(app.window_set.find("memo-1")->title, "Groceries");
  ASSERT_TRUE(run("memo-1", "window.close"));
  // Closing takes the label out of the window set, so it no longer counts as an existing window.
  EXPECT_FALSE(app.window_set.exists("memo-1"));
}

TEST_F(ShellOpsTest, APageTakesOverOnlyItsOwnWindowsCloseRequests) {
  app.window_set.add("memo-1");
  ASSERT_TRUE(run("memo-1", "window.interceptClose", {{"on", true}, {"label", "main"}}));
  ASSERT_TRUE(run("memo-1", "window.interceptClose", {{"on", false}}));
  EXPECT_EQ(intercepted,
            (std::vector<std::pair<std::string, bool>>{{"memo-1", true}, {"memo-1", false}}));
  // The switch must be a boolean and must be there; text or nothing at all is refused rather than
  // read as on or off.
  EXPECT_FALSE(run("memo-1", "window.interceptClose", {{"on", "yes"}}));
  EXPECT_FALSE(run("memo-1", "window.interceptClose"));
  EXPECT_EQ(run("main", "window.interceptClose", {{"on", true}}).error(),
            "shell operation window.interceptClose is not allowed");
  EXPECT_EQ(intercepted.size(), 2u);
}

TEST_F(ShellOpsTest, TheOpenerKeepsToItsScope) {
  const struct {
    const char* url;
    bool opens;
  } kCases[] = {
      {"https://example.com/a?b", true},
      {"http://example.com", true},
      {"mailto:a@b.c", true},
      {"tel:+821012345678", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"HTTPS://example.com", false},
      {"-https://x", false},
      {"ftp://x", false},
  };
  for (const auto& k : kCases) {
    auto r = run("main", "opener.openUrl", {{"url", k.url}});
    EXPECT_EQ(r.has_value(), k.opens) << k.url;
    if (!k.opens) {
      EXPECT_EQ(r.error(), std::string("not allowed to open url: ") + k.url);
    }
  }
  // The four entries marked true, and no refused url among them: https, http, mailto and tel.
  EXPECT_EQ(opened.size(), 4u);
  EXPECT_FALSE(run("companion", "opener.openUrl", {{"url", "https://example.com"}}));
}

TEST_F(ShellOpsTest, StoresAndQueries) {
  // The companion writes and main reads the same value back, so a store belongs to its file name
  // and not to the window that wrote it.
  ASSERT_TRUE(
      run("companion", "store.set", {{"file", "settings.json"}, {"key", "k"}, {"value", {1, 2}}}));
  EXPECT_EQ(run("main", "store.get", {{"file", "settings.json"}, {"key", "k"}}).value(),
            (json{1, 2}));
  // A key that was not set reads as null, not as an error.
  EXPECT_EQ(run("main", "store.get", {{"file", "settings.json"}, {"key", "none"}}).value(),
            nullptr);
  EXPECT_EQ(run("main", "store.entries", {{"file", "settings.json"}}).value(),
            (json{{"k", {1, 2}}}));
  ASSERT_TRUE(run("main", "store.save", {{"file", "settings.json"}}));
  EXPECT_EQ(app.store_files.saved().at("settings.json"), (json{{"k", {1, 2}}}));
  EXPECT_FALSE(run("main", "store.get", {{"key", "k"}}));
  // The window places are the shell's own file, whatever the page's grants.
  for (const char* op : {"store.set", "store.get", "store.save", "store.entries"}) {
    EXPECT_EQ(run("companion", op, {{"file", ".window-state.json"}, {"key", "main"}, {"value", 1}})
                  .error(),
              "store file is reserved: .window-state.json")
        << op;
  }
  EXPECT_FALSE(app.store_files.saved().contains(".window-state.json"));
  EXPECT_EQ(run("companion", "app.systemTheme").value(), "dark");
  EXPECT_EQ(run("companion", "app.systemLocale").value(), "ko-KR");
}

TEST_F(ShellOpsTest, APagesCallAnswersThroughItsReplyOnceTheSaveIsDone) {
  // Uses the form that answers through a Reply and checks that exactly one answer came. The
  // callback writes to a local list by reference, so the answer has to arrive before this helper
  // returns. If none came, an error is returned in place of reading an empty list.
  const auto answered = [this](const char* caller, const char* op, json args) {
    std::vector<commands::Answer> answers;
    run_shell_op(host, op, caller, args,
                 Reply([&](commands::Answer a) { answers.push_back(std::move(a)); }));
    EXPECT_EQ(answers.size(), 1u) << op;
    return answers.empty() ? commands::Answer(std::unexpected(std::string("none"))) : answers[0];
  };
  ASSERT_TRUE(answered("main", "store.set",
                       {{"file", "calendar-view.json"}, {"key", "view"}, {"value", "week"}}));
  EXPECT_EQ(answered("main", "store.save", {{"file", "calendar-view.json"}}).value(), nullptr);
  EXPECT_EQ(app.store_files.saved().at("calendar-view.json"), (json{{"view", "week"}}));
  // A failed write is the page's answer, not a success.
  app.store_files.fail_save("calendar-view.json", "disk full");
  EXPECT_EQ(answered("main", "store.save", {{"file", "calendar-view.json"}}).error(), "disk full");
  EXPECT_EQ(answered("main", "store.save", {{"file", ".window-state.json"}}).error(),
            "store file is reserved: .window-state.json");
  EXPECT_FALSE(answered("main", "store.save", json::object()));
  // The failed save did not lose the value: it can still be read and saved again.
  EXPECT_EQ(
      answered("main", "store.get", {{"file", "calendar-view.json"}, {"key", "view"}}).value(),
      "week");
  EXPECT_EQ(answered("companion", "app.systemTheme", json::object()).value(), "dark");
}

TEST_F(ShellOpsTest, TheNativeSidesFilesAreReservedUnderEveryNameThatOpensThem) {
  // Replaces the host's list with a single name. The window places and the resting figure are not
  // in it and are refused all the same.
  host.reserved_store_files = {"game-mode.json"};
  // The second column is the name the refusal shows: the reserved file's own spelling, not the one
  // the page sent.
  const struct {
    const char* file;
    const char* reserved;  // null: an ordinary store file
  } kCases[] = {
      {"game-mode.json", "game-mode.json"},
      {"GAME-MODE.JSON", "game-mode.json"},
      {"Game-Mode.json", "game-mode.json"},
      {".Window-State.JSON", ".window-state.json"},
      // Characters a case-insensitive file system folds or ignores.
      {"game-mode.j\u017Fon", "game-mode.json"},         // long s
      {"\uFF47ame-mode.json", "game-mode.json"},         // fullwidth g
      {"game-mode\u200B.json", "game-mode.json"},        // zero-width space
      {".window-\uFB06ate.json", ".window-state.json"},  // "st" ligature
      {".Resting-Figure.json", ".resting-figure.json"},
      {"game-mode-2.json", nullptr},
      {"gamemode.json", nullptr},
      {"settings.json", nullptr},
  };
  for (const auto& k : kCases) {
    SCOPED_TRACE(k.file);
    for (const char* op : {"store.set", "store.get", "store.save", "store.entries"}) {
      // One set of arguments serves all four operations, so an ordinary file can pass each of them
      // and a refusal is down to the file name.
      const auto r = run("main", op, {{"file", k.file}, {"key", "settings"}, {"value", 1}});
      if (k.reserved) {
        ASSERT_FALSE(r) << op;
        EXPECT_EQ(r.error(), std::string("store file is reserved: ") + k.reserved) << op;
      } else {
        EXPECT_TRUE(r) << op << ": " << (r ? "" : r.error());
      }
    }
  }
  EXPECT_FALSE(app.store_files.saved().contains("game-mode.json"));
}

TEST_F(ShellOpsTest, WindowLabelsAreShortPrintableAndFew) {
  // Only the label changes from call to call, so a refusal cannot come from the other arguments.
  const auto create = [this](const std::string& label) {
    return run("main", "window.create",
               {{"label", label},
                {"url", "index.html#/memo/x"},
                {"title", "Memo"},
                {"width", 320},
                {"height", 400},
                {"visible", false}});
  };
  // The limit is tried on both sides: a label of exactly kMaxWindowLabelBytes is created and one
  // byte more is refused. The label with a zero byte is built with its length of 7, since without
  // it the string would end at "memo-" and be a valid label.
  const struct {
    std::string label;
    const char* refusal;  // null: created
  } kCases[] = {
      {"memo-0b5f3c1e-8f7a-4c1d-9e2b-5a6b7c8d9e0f", nullptr},
      {"timer-" + std::string(64, 'a'), nullptr},
      {std::string(kMaxWindowLabelBytes, 'x'), nullptr},
      {std::string(kMaxWindowLabelBytes + 1, 'y'), "window label is longer than 128 characters"},
      {std::string(10 << 20, 'z'), "window label is longer than 128 characters"},
      {"", "window label is empty"},
      {"memo 1", "window label has a character that is not printable"},
      {"memo-\n1", "window label has a character that is not printable"},
      {"memo-\x7f", "window label has a character that is not printable"},
      {std::string("memo-\0x", 7), "window label has a character that is not printable"},
      {"memo-\u00e9", "window label has a character that is not printable"},
  };
  for (const auto& k : kCases) {
    // Cut to 40 characters, so the label of ten mebibytes does not flood the output of a failed
    // check.
    SCOPED_TRACE(k.label.substr(0, 40));
    const auto r = create(k.label);
    if (k.refusal) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), k.refusal);
      EXPECT_FALSE(app.window_set.exists(k.label));
    } else {
      EXPECT_TRUE(r) << (r ? "" : r.error());
    }
  }

  // The four start windows and those above, then more up to the limit, and no further.
  size_t open = app.window_set.labels().size();
  // Three of the labels above were created, so seven windows are open at the start. With a limit
  // of 64 the loop adds 57, memo-0 to memo-56.
  for (int n = 0; open < kMaxWindows; ++n, ++open) ASSERT_TRUE(create("memo-" + std::to_string(n)));
  EXPECT_EQ(create("memo-one-more").error(), "too many windows: at most 64");
  // Closing one window frees one place, and the label refused a moment ago is then accepted.
  ASSERT_TRUE(run("memo-0", "window.close"));
  EXPECT_TRUE(create("memo-one-more"));
}

}  // namespace
}  // namespace quillet::shell
