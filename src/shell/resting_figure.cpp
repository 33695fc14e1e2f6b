/*
 * Keeps one figure frame for each window scale, with the build that drew them, as JSON text.
 * read_resting_figures() loads the file through parse_resting_figures(), and resting_frame_for()
 * picks the frame to paint. with_resting_frame() makes a changed copy, which
 * serialize_resting_figures() turns back into text. Parsing gives the whole set or nothing: one
 * bad entry drops them all.
 */
#include "shell/resting_figure.h"

#include <charconv>
#include <fstream>
#include <nlohmann/json.hpp>

namespace quillet::shell {

using Json = nlohmann::json;

namespace {

// Writes an image as a flat array of key, matrix numbers and opacity. parse_figure_frame() gets
// this form back on reading, so the two must agree.
Json frame_json(const FigureFrame& frame) {
  Json images = Json::array();
  for (const FigureImage& image : frame.images) {
    Json item = Json::array({image.key});
    for (double v : image.matrix) item.push_back(v);
    item.push_back(image.opacity);
    images.push_back(std::move(item));
  }
  return Json{{"scale", frame.scale}, {"images", std::move(images)}};
}

std::optional<int> scale_of(std::string_view key) {
  int v = 0;
  const auto [end, error] = std::from_chars(key.data(), key.data() + key.size(), v);
  if (error != std::errc() || end != key.data() + key.size()) return std::nullopt;
  // Comparing with the number written back refuses other spellings: "01" parses as 1 but would
  // collide with the key "1".
  if (v < 1 || v > kMaxRestingScale || std::to_string(v) != key) return std::nullopt;
  return v;
}

}  // namespace

RestingFigures parse_resting_figures(std::string_view text) {
  // With exceptions turned off, a syntax error gives a discarded value.
  const Json doc = Json::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return {};
  const auto build = doc.find("build");
  const auto frames = doc.find("frames");
  if (build == doc.end() || !build->is_string() || frames == doc.end() || !frames->is_object())
    return {};
  RestingFigures out;
  out.build = build->get<std::string>();
  for (const auto& [key, value] : frames->items()) {
    const auto scale = scale_of(key);
    if (!scale) return {};
    auto frame = parse_figure_frame(value);
    // A kept frame is a picture to paint: an empty one or a preload list is not one we wrote.
    if (!frame || frame->images.empty() || !frame->preload.empty()) return {};
    out.frames.emplace(*scale, std::move(*frame));
  }
  return out;
}

std::string serialize_resting_figures(const RestingFigures& figures) {
  Json frames = Json::object();
  for (const auto& [scale, frame] : figures.frames)
    frames[std::to_string(scale)] = frame_json(frame);
  return Json{{"build", figures.build}, {"frames", std::move(frames)}}.dump();
}

RestingFigures read_resting_figures(const std::filesystem::path& path) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  // Checked before the buffer is allocated, so an oversized file costs no memory.
  if (ec || size > kMaxRestingFigureBytes) return {};
  std::ifstream in(path, std::ios::binary);
  std::string text(static_cast<size_t>(size), '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  // Cuts the buffer to the bytes really read; a file that fails to open gives 0, and the empty
  // text parses as nothing kept.
  text.resize(static_cast<size_t>(in.gcount()));
  return parse_resting_figures(text);
}

std::optional<FigureFrame> resting_frame_for(const RestingFigures& figures, std::string_view build,
                                             int scale_factor) {
  if (figures.build != build) return std::nullopt;
  const auto at = figures.frames.find(scale_factor);
  if (at == figures.frames.end()) return std::nullopt;
  return at->second;
}

std::optional<RestingFigures> with_resting_frame(const RestingFigures& figures,
                                                 std::string_view build, int scale_factor,
                                                 FigureFrame frame) {
  // The parser holds the same limits, and one frame outside them would make the whole file read as
  // nothing.
  if (scale_factor < 1 || scale_factor > kMaxRestingScale || frame.images.empty())
    return std::nullopt;
  frame.preload.clear();
  RestingFigures out;
  out.build = std::string(build);
  // Frames of another build stay behind: with 1 and 2 kept from an old build, a new frame at 2
  // leaves only 2.
  if (figures.build == build) out.frames = figures.frames;
  const auto at = out.frames.find(scale_factor);
  // Compares the frames in their JSON form, so just a difference that would reach the file counts
  // as a change.
  if (at != out.frames.end() && frame_json(at->second) == frame_json(frame) &&
      figures.build == build)
    return std::nullopt;
  out.frames.insert_or_assign(scale_factor, std::move(frame));
  return out;
}

}  // namespace quillet::shell
