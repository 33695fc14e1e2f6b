/*
 * Checks how window geometry is saved, read back and judged before use. Records are merged with
 * what was saved before, serialized to JSON and parsed again, and the role table decides which
 * windows take part. Parsing drops a damaged entry alone but gives up on a text that is too deep,
 * too large or not JSON. Separate functions then decide whether a saved size and place still suit
 * the monitors, and move a window so that a chosen part of it lies inside a work area.
 */
#include "shell/window_state.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "shell/store_files.h"

namespace quillet::shell {
namespace {

namespace fs = std::filesystem;

// The app's table stands in: its two panels keep no state.
const WindowRoles& fake_roles() {
  static const WindowRoles kRoles({{"companion-menu", {.restores_state = false}},
                                   {"companion-list", {.restores_state = false}}});
  return kRoles;
}

TEST(WindowState, KeepsTheManagedWindowsAndDropsDamagedEntries) {
  EXPECT_EQ(kWindowStateMask, 0x37u);
  // The visible flag lies outside the mask, so a save made with the mask does not take over
  // whether the window is shown.
  EXPECT_EQ(kWindowStateMask & kStateVisible, 0u);

  WindowStates states;
  states["main"] = {800, 600, 10, 20, true, false, true, false};
  states["companion"] = {160, 180, 1500, 900, false, false, false, false};
  states["companion-menu"] = {420, 116, 0, 0};
  const WindowStates back =
      parse_window_states(serialize_window_states(states, fake_roles()), fake_roles());
  // Three windows went in; "companion-menu" is lost because its role does not restore state.
  EXPECT_EQ(back.size(), 2u);
  // The roles decide: with none named, every window keeps its state.
  EXPECT_EQ(parse_window_states(serialize_window_states(states, {}), {}).size(), 3u);
  EXPECT_EQ(back.at("main"), states["main"]);
  EXPECT_EQ(back.at("companion"), states["companion"]);

  // Only "main" survives: "companion" has text for a width, "memo-1" has a zero width, and
  // "companion-list" is ruled out by its role. One bad entry does not cost the others.
  const auto parsed = parse_window_states(R"({
    "main": {"width": 900, "height": 700, "x": 5, "y": 6},
    "companion": {"width": "wide", "height": 1, "x": 0, "y": 0},
    "memo-1": {"width": 0, "height": 10, "x": 0, "y": 0},
    "companion-list": {"width": 1, "height": 1, "x": 0, "y": 0}})",
                                          fake_roles());
  ASSERT_EQ(parsed.size(), 1u);
  EXPECT_EQ(parsed.at("main").width, 900);
  EXPECT_TRUE(parse_window_states("not json", fake_roles()).empty());
}

TEST(WindowState, ImpossibleNumbersDamageTheEntry) {
  const struct {
    // The width is kept as raw text and spliced into the JSON, so that forms such as 1e308 or a
    // quoted number reach the parser exactly as written.
    const char* width;
    bool kept;
  } kCases[] = {
      {"900", true},    {"2147483647", true}, {"99999999999", false}, {"2147483648", false},
      {"1e308", false}, {"900.0", false},     {"-5", false},          {"\"900\"", false},
  };
  for (const auto& c : kCases) {
    const std::string text =
        std::string(R"({"main": {"height": 700, "x": 1, "y": 2, "width": )") + c.width + "}}";
    EXPECT_EQ(parse_window_states(text, fake_roles()).contains("main"), c.kept) << c.width;
  }
  EXPECT_TRUE(
      parse_window_states(std::string(600, '[') + std::string(600, ']'), fake_roles()).empty());
  // The "main" entry is valid in itself, so only the 600 levels under "extra" can cause it to be
  // lost.
  const std::string deep = R"({"main": {"width": 900, "height": 700, "x": 1, "y": 2, "extra": )" +
                           std::string(600, '[') + std::string(600, ']') + "}}";
  EXPECT_TRUE(parse_window_states(deep, fake_roles()).empty())
      << "refused before anything is built from it";
}

TEST(WindowState, ASavedSizeFitsBetweenTheMinimumAndTheLargestMonitor) {
  const std::vector<ScreenArea> monitors = {{0, 0, 1920, 1080}, {1920, 0, 2560, 1440}};
  // Both limits are inclusive: 400x300 passes as the minimum and 2560x1440 as the largest monitor,
  // while 399 and 2561 fail. 1'215'752'191 is 99999999999 modulo 2^32, the width a wrapped number
  // from a file would show.
  const struct {
    int width, height, min_width, min_height;
    bool fits;
  } kCases[] = {
      {800, 600, 0, 0, true},      {2560, 1440, 0, 0, true},          {2561, 600, 0, 0, false},
      {800, 1441, 0, 0, false},    {399, 600, 400, 300, false},       {400, 300, 400, 300, true},
      {800, 299, 400, 300, false}, {1'215'752'191, 600, 0, 0, false},
  };
  for (const auto& c : kCases) {
    WindowStateRecord r{c.width, c.height, 0, 0};
    EXPECT_EQ(saved_size_fits(r, c.min_width, c.min_height, monitors), c.fits)
        << c.width << "x" << c.height;
  }
  EXPECT_TRUE(saved_size_fits({5000, 5000, 0, 0}, 0, 0, {})) << "no monitor known";

  // The second monitor covers x from 1920 up to but not including 4480, so 1930 is on it and 4480
  // is just outside. At the ends of the int range, adding the width to x must not overflow.
  EXPECT_TRUE(saved_place_visible({800, 600, 1930, 10}, monitors));
  EXPECT_FALSE(saved_place_visible({800, 600, 4480, 10}, monitors));
  EXPECT_FALSE(saved_place_visible({800, 600, 2147483647, 2147483647}, monitors));
  EXPECT_FALSE(saved_place_visible({800, 600, -2147483647 - 1, 0}, monitors));
}

TEST(WindowState, EveryRecordSavedHasTheWindowsSize) {
  // A drag saves position and visibility only, so the size has to come from the saved record, or
  // from the window when that record has none.
  constexpr uint32_t kDragSave = kStatePosition | kStateVisible;
  const WindowStateRecord now{160, 180, 620, 330, false, true, false, false};
  const WindowStateRecord saved{150, 170, 1100, 40, false, false, false, false};
  const WindowStateRecord sizeless{0, 0, 1100, 40, false, false, false, false};
  WindowStateRecord maximised = now;
  maximised.maximized = true;
  maximised.width = 1280;
  // Each flag selects what is taken from now; the rest comes from the saved record. Thus a drag
  // over 150x170 at (1100, 40) keeps that size and moves to (620, 330). A maximised window keeps
  // the saved geometry, so it has a normal size to return to, and uses its current one only when
  // nothing was saved.
  const struct {
    const char* what;
    const WindowStateRecord* saved;
    WindowStateRecord now;
    uint32_t flags;
    WindowStateRecord want;
  } kCases[] = {
      {"first drag save of a window",
       nullptr,
       now,
       kDragSave,
       {160, 180, 620, 330, false, true, true, false}},
      {"over a record without a size",
       &sizeless,
       now,
       kDragSave,
       {160, 180, 620, 330, false, true, false, false}},
      {"drag save keeps the saved size",
       &saved,
       now,
       kDragSave,
       {150, 170, 620, 330, false, true, false, false}},
      {"exit save",
       &saved,
       now,
       kWindowStateMask,
       {160, 180, 620, 330, false, false, false, false}},
      {"maximised keeps the normal geometry",
       &saved,
       maximised,
       kWindowStateMask,
       {150, 170, 1100, 40, true, false, false, false}},
      {"maximised with nothing saved",
       nullptr,
       maximised,
       kWindowStateMask,
       {1280, 180, 620, 330, true, false, false, false}},
  };
  for (const auto& c : kCases) {
    const WindowStateRecord got = merge_window_state(c.saved, c.now, c.flags);
    EXPECT_EQ(got, c.want) << c.what;
    // What was written is what the reader finds.
    const auto back = parse_window_states(
        serialize_window_states({{"companion", got}}, fake_roles()), fake_roles());
    // The parser drops records with a zero width, so a merge that let one through would lose the
    // window here.
    EXPECT_EQ(back.count("companion"), 1u) << c.what;
  }
}

TEST(WindowState, AFileLargerThanAStoreFileReadsAsNothing) {
  std::random_device rd;
  const fs::path dir = fs::temp_directory_path() /
                       ("quillet-window-state-" + std::to_string(rd()) + std::to_string(rd()));
  fs::create_directories(dir);
  const std::string record = R"({"main": {"width": 900, "height": 700, "x": 5, "y": 6}})";
  // Padding after the object keeps it valid JSON of any size.
  const struct {
    const char* what;
    size_t bytes;
    bool read;
  } kCases[] = {
      {"small", record.size(), true},
      {"at the cap", kMaxStoreFileBytes, true},
      {"one byte over", kMaxStoreFileBytes + 1, false},
      {"far over", 3 * kMaxStoreFileBytes, false},
  };
  for (const auto& k : kCases) {
    SCOPED_TRACE(k.what);
    // The subtraction is unsigned, so bytes must not be less than the record's length; the "small"
    // case pads with nothing. The stream is a temporary and closes at the end of the statement,
    // before the size is checked.
    std::ofstream(dir / "state.json", std::ios::binary | std::ios::trunc)
        << record << std::string(k.bytes - record.size(), ' ');
    ASSERT_EQ(fs::file_size(dir / "state.json"), k.bytes);
    const WindowStates states = read_window_states(dir / "state.json", fake_roles());
    EXPECT_EQ(states.contains("main"), k.read);
  }
  EXPECT_TRUE(read_window_states(dir / "missing.json", fake_roles()).empty());
  fs::remove_all(dir);
}

TEST(WindowState, APartOutsideEveryWorkAreaIsBroughtInsideTheNearest) {
  // Two monitors side by side, each with a 40 px panel at its top; Nello's figure at (3, 12),
  // 154 x 160 in his 160 x 180 window.
  const std::vector<ScreenArea> areas = {{0, 40, 1920, 1040}, {1920, 40, 1280, 984}};
  // The figure's offset shifts the limits for the window. In the first area x runs from 0 - 3 = -3
  // to 1920 - 154 - 3 = 1763, and y from 40 - 12 = 28 to 1080 - 160 - 12 = 908. In the second, x
  // runs from 1917 to 3043 and y from 28 to 852.
  const ScreenArea figure{3, 12, 154, 160};
  struct Case {
    const char* name;
    Place saved;
    Place expected;
  };
  // The area holding most of the figure wins. At x = 1800 the figure spans 1803 to 1957, with 117
  // px on the first monitor and 37 on the second; at x = 1900 it is 17 against 137.
  const Case cases[] = {
      {"wholly inside: unchanged", {600, 400}, {600, 400}},
      {"head off the top", {600, -100}, {600, 28}},
      {"under the top panel", {600, 20}, {600, 28}},
      {"off the left edge", {-50, 400}, {-3, 400}},
      {"across the bottom right corner", {1850, 1000}, {1763, 908}},
      {"straddling the two monitors: into the one holding most", {1800, 400}, {1763, 400}},
      {"mostly on the second monitor", {1900, 400}, {1917, 400}},
      {"below the shorter second monitor", {2500, 1000}, {2500, 852}},
      {"far off every monitor: into the nearest", {-5000, 5000}, {-3, 908}},
      {"at the end of the int range", {2147483647, -2147483647 - 1}, {3043, 28}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(place_part_inside(c.saved, figure, areas), c.expected) << c.name;
  }
  EXPECT_EQ(place_part_inside({-5000, 5000}, figure, {}), (Place{-5000, 5000})) << "no work area";
  // A work area smaller than the figure: its left and top edges.
  EXPECT_EQ(place_part_inside({500, 500}, figure, {{0, 0, 100, 100}}), (Place{-3, -12}));
}

}  // namespace
}  // namespace quillet::shell
