#pragma once

// Reading game-mode values from JSON with the program's decoding rules: "mode" as its text,
// `Game` and `Settings` as objects or arrays in field order. Include only in .cpp files.

#include "game_mode/game_mode.h"
#include "json/decode.h"

namespace quillet::json {

template <>
struct Decode<game_mode::Mode> {
  static Decoded<game_mode::Mode> from(const Json& v) {
    if (v.is_string()) {
      if (auto mode = game_mode::mode_from_text(v.get_ref<const std::string&>())) return *mode;
    }
    return std::unexpected("expected one of \"off\", \"auto\", \"always\", found " + describe(v));
  }
};

template <>
struct Decode<game_mode::Game> {
  static Decoded<game_mode::Game> from(const Json& v);
};

template <>
struct Decode<game_mode::Settings> {
  static Decoded<game_mode::Settings> from(const Json& v);
};

}  // namespace quillet::json
