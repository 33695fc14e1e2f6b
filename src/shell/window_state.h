#pragma once

// What the window-state service keeps of each window in ".window-state.json": size, position,
// maximised, decorations and full screen (flags 0x37: visibility 0x08 is never saved), for
// every window whose role restores its state.

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "shell/window_roles.h"

namespace quillet::shell {

inline constexpr std::string_view kWindowStateFile = ".window-state.json";

enum WindowStateFlag : uint32_t {
  kStateSize = 0x01,
  kStatePosition = 0x02,
  kStateMaximized = 0x04,
  kStateVisible = 0x08,
  kStateDecorations = 0x10,
  kStateFullscreen = 0x20,
};
inline constexpr uint32_t kWindowStateMask = 0x37;

struct WindowStateRecord {
  int width = 0;
  int height = 0;
  int x = 0;
  int y = 0;
  bool maximized = false;
  bool visible = false;
  bool decorated = true;
  bool fullscreen = false;
  friend bool operator==(const WindowStateRecord&, const WindowStateRecord&) = default;
};

using WindowStates = std::map<std::string, WindowStateRecord, std::less<>>;

// Reads the file's text, for the windows whose role restores their state; a damaged file or entry
// reads as nothing for that window. Sizes and
// places are integers that fit an int (a fraction, an exponent or a value out of range damages
// the entry), sizes positive.
WindowStates parse_window_states(std::string_view text, const WindowRoles& roles);

// Reads and parses the file at `path`. A missing file, or one larger than a store file may be
// (kMaxStoreFileBytes), reads as nothing without being read: a file grown without bound must not
// hold up the first window.
WindowStates read_window_states(const std::filesystem::path& path, const WindowRoles& roles);

struct ScreenArea {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// Whether a saved size can be restored: at least the window's minimum and no larger than the
// largest monitor (none known: any positive size fits). Otherwise the
// window keeps its default size.
bool saved_size_fits(const WindowStateRecord& record, int min_width, int min_height,
                     const std::vector<ScreenArea>& monitors);

// Whether a saved place puts the window's corner (8 px in) on one of the monitors.
bool saved_place_visible(const WindowStateRecord& record, const std::vector<ScreenArea>& monitors);
// Writes the records of the windows whose role restores their state.
std::string serialize_window_states(const WindowStates& states, const WindowRoles& roles);

// Where a window goes so that a part of it (`part`, relative to the window's corner) lies wholly
// inside one of the work areas: the window's own place when it already does; otherwise it is
// moved the least way into the work area that holds most of that part (or, holding none, the
// nearest one), its left and top edges first where the part is larger than the area. With no
// work area known the place stays.
struct Place {
  int x = 0;
  int y = 0;
  friend bool operator==(const Place&, const Place&) = default;
};
Place place_part_inside(Place window, ScreenArea part, const std::vector<ScreenArea>& work_areas);

// The record to save for a window: what was saved before (nothing for a window new to the file),
// updated from its current state `now` with the parts `flags` name. Under a maximised or
// full-screen window the normal size and place stay as saved, so leaving that state restores
// them. A record is never written without the window's size and place: a window new to the file
// gets its current ones whatever the flags, since the reader skips a record without a size.
WindowStateRecord merge_window_state(const WindowStateRecord* saved, const WindowStateRecord& now,
                                     uint32_t flags);

}  // namespace quillet::shell
