#include "shell/window_state.h"

#include <nlohmann/json.hpp>

namespace quillet::shell {

bool window_state_managed(std::string_view label) {
  return label != "companion-menu" && label != "companion-list";
}

WindowStates parse_window_states(std::string_view text) {
  WindowStates out;
  const nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
  if (!doc.is_object()) return out;
  for (const auto& [label, v] : doc.items()) {
    if (!v.is_object() || !window_state_managed(label)) continue;
    try {
      WindowStateRecord r;
      r.width = v.at("width").get<int>();
      r.height = v.at("height").get<int>();
      r.x = v.at("x").get<int>();
      r.y = v.at("y").get<int>();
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

std::string serialize_window_states(const WindowStates& states) {
  nlohmann::json doc = nlohmann::json::object();
  for (const auto& [label, r] : states) {
    if (!window_state_managed(label)) continue;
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
  if (flags & kStateMaximized) r.maximized = now.maximized;
  if (flags & kStateVisible) r.visible = now.visible;
  if (flags & kStateDecorations) r.decorated = now.decorated;
  if (flags & kStateFullscreen) r.fullscreen = now.fullscreen;
  return r;
}

}  // namespace quillet::shell
