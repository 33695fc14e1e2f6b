#pragma once

// Nello's resting picture for the next start: the first frame his page drew in his window, kept
// by the window's device scale, so that the shell can paint him the moment his window maps, long
// before the page has loaded. The page decides the picture; the shell only keeps it. A file of
// another build, damaged or too large reads as nothing kept.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "shell/figure_frame.h"

namespace quillet::shell {

inline constexpr std::string_view kRestingFigureFile = ".resting-figure.json";
// Two scales of at most kMaxFigureImages images each take a few KiB.
inline constexpr size_t kMaxRestingFigureBytes = 256u << 10;
// The window scale factors kept: a desktop scales by a small integer.
inline constexpr int kMaxRestingScale = 8;

struct RestingFigures {
  // The build whose page drew them: another build's images or poses may differ.
  std::string build;
  // By the window's scale factor.
  std::map<int, FigureFrame> frames;
};

// {"build": "...", "frames": {"1": {"scale": k, "images": [...]}, ...}}; any fault reads as none.
RestingFigures parse_resting_figures(std::string_view text);
std::string serialize_resting_figures(const RestingFigures& figures);

// Reads the file at `path`; missing, damaged or larger than kMaxRestingFigureBytes reads as none.
RestingFigures read_resting_figures(const std::filesystem::path& path);

// The frame to paint at start for `build` at `scale_factor`, or nothing.
std::optional<FigureFrame> resting_frame_for(const RestingFigures& figures, std::string_view build,
                                             int scale_factor);

// `figures` with `frame` kept for `build` at `scale_factor` (a frame of another build goes; the
// preload list is not kept), or nothing when that is what it keeps already.
std::optional<RestingFigures> with_resting_frame(const RestingFigures& figures,
                                                 std::string_view build, int scale_factor,
                                                 FigureFrame frame);

}  // namespace quillet::shell
