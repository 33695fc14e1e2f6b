/*
 * Table-driven checks of three path helpers: one folds a path to a single comparable spelling, one
 * accepts or rejects it, one extracts its last component. The tables hold no shared state, so a
 * row can be added or moved freely. Failure messages carry the input path.
 */
#include "game_mode/game_paths.h"

#include <gtest/gtest.h>

namespace quillet::game_mode {
namespace {

// Prefix removal repeats: the third row carries the verbatim prefix twice and must lose both.
// Lowercasing reaches beyond ASCII, as the Ä row shows.
TEST(GamePaths, NormalizeFoldsSeparatorsPrefixesAndCase) {
  const struct {
    const char* in;
    const char* out;
  } kCases[] = {
      {"C:/Games/Foo.EXE", "c:\\games\\foo.exe"},
      {"\\\\?\\C:\\Games\\Foo.exe", "c:\\games\\foo.exe"},
      {"\\\\?\\\\\\?\\C:\\x.exe", "c:\\x.exe"},
      {"C:\\ÄÖ\\Spiel.exe", "c:\\äö\\spiel.exe"},
      {"/usr/games/Nethack", "\\usr\\games\\nethack"},
  };
  for (const auto& c : kCases) EXPECT_EQ(normalize_game_path(c.in), c.out) << c.in;
}

// The explicit length 10 keeps the embedded NUL; without it the string would end at "C:\a". The
// last row is 3 + 32,762 + 4 = 32,769 characters, rejected for length alone.
TEST(GamePaths, ValidityFollowsWindowsFormsAndLinuxPaths) {
  const struct {
    std::string path;
    bool valid;
  } kCases[] = {
      {"C:\\Games\\a.exe", true},
      {"c:/Games/a.EXE", true},
      {"\\\\server\\share\\a.exe", true},
      {"\\\\?\\C:\\a.exe", true},
      {"\\\\.\\pipe\\a.exe", true},
      {"C:a.exe", false},           // drive-relative
      {"\\Games\\a.exe", false},    // single separator
      {"C:\\Games\\a.bat", false},  // not an executable
      {"relative/a.exe", false},
      {"/usr/bin/supertux2", true},  // Linux executables need no extension
      {std::string("C:\\a\0b.exe", 10), false},
      {"C:\\" + std::string(32'762, 'a') + ".exe", false},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(is_valid_game_path(c.path), c.valid) << c.path.substr(0, 40);
}

// A trailing separator is ignored, but a drive root, a bare share or ".." has no name.
TEST(GamePaths, FileNameIsTheLastComponent) {
  const struct {
    const char* path;
    std::optional<std::string> name;
  } kCases[] = {
      {"C:\\Games\\Foo.exe", "Foo.exe"},
      {"C:/Games/Foo.exe", "Foo.exe"},
      {"C:\\Games\\", "Games"},
      {"C:\\", std::nullopt},
      {"C:\\Games\\..", std::nullopt},
      {"\\\\server\\share", std::nullopt},
      {"\\\\server\\share\\run.exe", "run.exe"},
      {"\\\\?\\C:\\x\\y.exe", "y.exe"},
      {"/usr/bin/game", "game"},
      {"/", std::nullopt},
  };
  for (const auto& c : kCases) EXPECT_EQ(game_file_name(c.path), c.name) << c.path;
}

}  // namespace
}  // namespace quillet::game_mode
