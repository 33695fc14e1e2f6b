#pragma once

// The application manifest: identity, the windows that exist from the start, the updater's
// settings, the per-window grants and the opener's URL scope. It is compiled into the program
// (config/manifest.json) and read once at start; nothing changes it afterwards.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/result.h"

namespace quillet::shell {

struct WindowConfig {
  std::string label;
  std::string url;  // relative to the embedded front end: "index.html#/companion"
  std::string title = "Quillet";
  double width = 800;
  double height = 600;
  std::optional<double> min_width;
  std::optional<double> min_height;
  std::optional<int> x;
  std::optional<int> y;
  bool create = true;
  bool visible = false;
  bool decorations = true;
  bool transparent = false;
  bool shadow = true;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool resizable = true;
  bool focus = true;
  bool focusable = true;
  bool center = false;
  bool drag_drop = true;
  bool zoom_hotkeys = false;
};

struct UpdaterConfig {
  std::vector<std::string> endpoints;
  // The minisign public key file (comment line and key line), base64-encoded.
  std::string pubkey;
  std::string install_mode;
};

struct GrantConfig {
  std::string name;
  std::vector<std::string> windows;
  std::vector<std::string> webviews;
  std::vector<std::string> permissions;
};

struct Manifest {
  std::string identifier;
  std::string product_name;
  std::string version;
  std::vector<WindowConfig> windows;
  UpdaterConfig updater;
  std::vector<GrantConfig> grants;
  std::vector<std::string> opener_allow;
  std::vector<std::string> opener_deny;
};

// Parses manifest text; the error names the field that is missing or of the wrong type.
Result<Manifest> parse_manifest(std::string_view text);

// The manifest compiled into this program.
Result<Manifest> builtin_manifest();

// One image of the app icon set: a square PNG of `size` pixels.
struct IconImage {
  int size = 0;
  std::span<const uint8_t> png;
};

// The app icon set compiled into this program, smallest first: every size a desktop asks for,
// each rendered from Nello's drawing. Empty images are left out.
std::vector<IconImage> builtin_icon_set();

// The drawing the set is rendered from, as a standalone SVG; empty when absent.
std::span<const uint8_t> builtin_icon_svg();

}  // namespace quillet::shell
