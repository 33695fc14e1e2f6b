#pragma once

// Game executable paths: the comparison form, the checks a registered path must pass and the
// file name shown for it. Windows forms (drive, UNC, verbatim and device prefixes) and absolute
// Linux paths are both accepted, so one game list serves either desktop. Pure; any thread.

#include <optional>
#include <string>
#include <string_view>

namespace quillet::game_mode {

// The comparison form: "/" becomes "\", leading "\\?\" prefixes are removed, then the text is
// lower-cased with full Unicode rules. Used only to compare; stored paths keep their form.
std::string normalize_game_path(std::string_view path);

// Whether the path is absolute: a Windows form (drive letter, colon and separator; a UNC path
// "\\server\share"; a "\\?\" or "\\.\" prefix) or a Linux path that starts with "/".
bool is_absolute_game_path(std::string_view path);

// Whether a registered path may be kept: at most 32,768 bytes, no NUL, absolute, and a Windows
// form ends in ".exe" (any letter case). Linux executables need no extension.
bool is_valid_game_path(std::string_view path);

// The last component of the path, extension included, or nothing for a bare root, a prefix
// alone or a path that ends in "..".
std::optional<std::string> game_file_name(std::string_view path);

}  // namespace quillet::game_mode
