/*
 * Turns window records into JSON text and back, and works out how a saved record fits the screens
 * present now. Roles filter both directions: a label whose role does not restore its state is
 * neither read nor written. Bad entries are dropped one by one, so a damaged record costs no other
 * window its state. The geometry functions only calculate from the areas passed in, and merging
 * builds a new record without changing the saved one.
 */
#include "shell/window_state.h"

#include <algorithm>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>

#include "json/decode.h"
#include "shell/store_files.h"

namespace quillet::shell {

namespace {

// A missing key and a value that does not decode as int32_t both give nullopt, and the caller then
// skips the entry.
std::optional<int> int_field(const nlohmann::json& entry, const char* key) {
  auto it = entry.find(key);
  if (it == entry.end()) return std::nullopt;
  auto value = json::decode<int32_t>(*it);
  if (!value) return std::nullopt;
  return *value;
}

}  // namespace

WindowStates parse_window_states(std::string_view text, const WindowRoles& roles) {
  WindowStates out;
  if (!json::json_depth_within(text)) return out;
  const nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
  if (!doc.is_object()) return out;
  for (const auto& [label, v] : doc.items()) {
    if (!v.is_object() || !roles.of(label).restores_state) continue;
    try {
      WindowStateRecord r;
      const auto width = int_field(v, "width");
      const auto height = int_field(v, "height");
      const auto x = int_field(v, "x");
      const auto y = int_field(v, "y");
      if (!width || !height || !x || !y) continue;
      r.width = *width;
      r.height = *height;
      r.x = *x;
      r.y = *y;
      // value answers the default for a missing key but throws for a wrong type, such as a number
      // under "maximized"; the catch below then drops this entry alone.
      r.maximized = v.value("maximized", false);
      r.visible = v.value("visible", false);
      r.decorated = v.value("decorated", true);
      r.fullscreen = v.value("fullscreen", false);
      if (r.width <= 0 || r.height <= 0) continue;
      out.emplace(label, r);
    } catch (const nlohmann::json::exception&) {
      continue;
    }
  }
  return out;
}

WindowStates read_window_states(const std::filesystem::path& path, const WindowRoles& roles) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  if (ec || size > kMaxStoreFileBytes) return {};
  std::ifstream in(path, std::ios::binary);
  std::string text(static_cast<size_t>(size), '\0');
  // A file that grew since its size was taken is read only that far, and reads as damaged.
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  // Cuts the text to what was read, so a file that shrank in the meantime leaves no trailing NULs.
  text.resize(static_cast<size_t>(in.gcount()));
  return parse_window_states(text, roles);
}

bool saved_size_fits(const WindowStateRecord& record, int min_width, int min_height,
                     const std::vector<ScreenArea>& monitors) {
  if (record.width < std::max(min_width, 1) || record.height < std::max(min_height, 1))
    return false;
  if (monitors.empty()) return true;
  // The two maxima may come from different monitors: 1920x1080 beside 1080x1920 gives limits of
  // 1920 and 1920.
  int widest = 0;
  int tallest = 0;
  for (const auto& area : monitors) {
    widest = std::max(widest, area.width);
    tallest = std::max(tallest, area.height);
  }
  return record.width <= widest && record.height <= tallest;
}

bool saved_place_visible(const WindowStateRecord& record, const std::vector<ScreenArea>& monitors) {
  // In 64 bits: a saved place may be anywhere in the int range.
  const int64_t x = int64_t{record.x} + 8;
  const int64_t y = int64_t{record.y} + 8;
  // The far edges are exclusive. On a monitor from 0 with width 1920, a saved x of 1911 tests 1919
  // and passes, while 1912 tests 1920 and does not.
  return std::any_of(monitors.begin(), monitors.end(), [&](const ScreenArea& m) {
    return x >= m.x && x < int64_t{m.x} + m.width && y >= m.y && y < int64_t{m.y} + m.height;
  });
}

Place place_part_inside(Place window, ScreenArea part, const std::vector<ScreenArea>& work_areas) {
  if (work_areas.empty()) return window;
  // In 64 bits: a saved place may be anywhere in the int range.
  const int64_t left = int64_t{window.x} + part.x, top = int64_t{window.y} + part.y;
  const int64_t right = left + part.width, bottom = top + part.height;
  const auto overlap = [&](const ScreenArea& a) {
    const int64_t w = std::min(right, int64_t{a.x} + a.width) - std::max(left, int64_t{a.x});
    const int64_t h = std::min(bottom, int64_t{a.y} + a.height) - std::max(top, int64_t{a.y});
    return w > 0 && h > 0 ? w * h : 0;
  };
  // Squared distance is enough for comparing; an axis on which the two ranges overlap adds 0.
  const auto distance = [&](const ScreenArea& a) {
    const int64_t dx =
        std::max({int64_t{a.x} - right, left - (int64_t{a.x} + a.width), int64_t{0}});
    const int64_t dy =
        std::max({int64_t{a.y} - bottom, top - (int64_t{a.y} + a.height), int64_t{0}});
    return dx * dx + dy * dy;
  };
  const ScreenArea* best = &work_areas.front();
  for (const ScreenArea& a : work_areas) {
    if (left >= a.x && top >= a.y && right <= int64_t{a.x} + a.width &&
        bottom <= int64_t{a.y} + a.height) {
      return window;
    }
    const int64_t o = overlap(a), b = overlap(*best);
    // Equal overlaps keep the earlier area; distance decides only when neither area overlaps the
    // part.
    if (o > b || (o == b && o == 0 && distance(a) < distance(*best))) best = &a;
  }
  // The far edge is pulled in first and the near edge has the last word. In an area from 0 to
  // 1920, a part of 100 at 1900 goes to 1820; a part of 2000 would go to -80 and is put at 0.
  const auto into = [](int64_t start, int64_t size, int64_t area_start, int64_t area_size) {
    if (start + size > area_start + area_size) start = area_start + area_size - size;
    return std::max(start, area_start);
  };
  const int64_t new_left = into(left, part.width, best->x, best->width);
  const int64_t new_top = into(top, part.height, best->y, best->height);
  // Goes back from the part to the window's corner: a part 20 px in that lands at 1820 puts the
  // window at 1800.
  return Place{static_cast<int>(new_left - part.x), static_cast<int>(new_top - part.y)};
}

std::string serialize_window_states(const WindowStates& states, const WindowRoles& roles) {
  nlohmann::json doc = nlohmann::json::object();
  for (const auto& [label, r] : states) {
    if (!roles.of(label).restores_state) continue;
    doc[label] = {{"width", r.width},
                  {"height", r.height},
                  {"x", r.x},
                  {"y", r.y},
                  {"maximized", r.maximized},
                  {"visible", r.visible},
                  {"decorated", r.decorated},
                  {"fullscreen", r.fullscreen}};
  }
  return doc.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

WindowStateRecord merge_window_state(const WindowStateRecord* saved, const WindowStateRecord& now,
                                     uint32_t flags) {
  // A saved record without a positive size counts as new, so both its size and its place come from
  // now.
  const bool fresh = saved == nullptr || saved->width <= 0 || saved->height <= 0;
  WindowStateRecord r = saved ? *saved : WindowStateRecord{};
  const bool normal = !now.maximized && !now.fullscreen;
  if (fresh || ((flags & kStateSize) && normal)) {
    r.width = now.width;
    r.height = now.height;
  }
  if (fresh || ((flags & kStatePosition) && normal)) {
    r.x = now.x;
    r.y = now.y;
  }
  // A flag that is not set keeps the saved value, or the record's default for a new window; with
  // kWindowStateMask, visible is never taken from now.
  if (flags & kStateMaximized) r.maximized = now.maximized;
  if (flags & kStateVisible) r.visible = now.visible;
  if (flags & kStateDecorations) r.decorated = now.decorated;
  if (flags & kStateFullscreen) r.fullscreen = now.fullscreen;
  return r;
}

}  // namespace quillet::shell
