/*
 * Takes a game path apart as plain text, without asking the file system. Small predicates
 * recognise the Windows spellings; the absolute test and the registration check both ask them
 * first and fall back to a leading "/" for Linux. The file name takes its own route: the root or
 * prefix is cut off, the rest is split at either separator and the last component is kept.
 */
#include "game_mode/game_paths.h"

#include <glib.h>

#include <vector>

#include "platform/linux/glib_handles.h"

namespace quillet::game_mode {
namespace {

constexpr size_t kMaxPathBytes = 32'768;

bool is_sep(char c) { return c == '\\' || c == '/'; }
bool is_drive_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The separator is required: "C:game.exe" depends on the drive's current directory and does not
// count as absolute.
bool has_drive_root(std::string_view p) {
  return p.size() >= 3 && is_drive_letter(p[0]) && p[1] == ':' && is_sep(p[2]);
}

bool has_verbatim_or_device_prefix(std::string_view p) {
  return p.size() >= 4 && p[0] == '\\' && p[1] == '\\' && (p[2] == '?' || p[2] == '.') &&
         p[3] == '\\';
}

// "\\server\share" (either separator): two separators, a server name, a separator, a share.
bool is_unc(std::string_view p) {
  if (p.size() < 5 || !is_sep(p[0]) || !is_sep(p[1]) || is_sep(p[2])) return false;
  const size_t server_end = p.find_first_of("\\/", 2);
  if (server_end == std::string_view::npos) return false;
  return server_end + 1 < p.size() && !is_sep(p[server_end + 1]);
}

// A UNC path must begin with "\" here, so "//server/share" is judged as a Linux path.
bool is_windows_form(std::string_view p) {
  return has_drive_root(p) || has_verbatim_or_device_prefix(p) || (is_unc(p) && p[0] == '\\');
}

bool ends_with_exe(std::string_view p) {
  if (p.size() < 4) return false;
  auto tail = p.substr(p.size() - 4);
  return tail[0] == '.' && (tail[1] | 0x20) == 'e' && (tail[2] | 0x20) == 'x' &&
         (tail[3] | 0x20) == 'e';
}

// The part of the path after its root or prefix, where the components live.
std::string_view after_prefix(std::string_view p) {
  // Tested before the UNC form, which these prefixes match too: "\\?\UNC\server\share" would be
  // read as server "?" and share "UNC", leaving "share" as the file name.
  if (has_verbatim_or_device_prefix(p)) {
    p.remove_prefix(4);
    // "\\?\C:\..." and "\\?\UNC\server\share\..." keep a root of their own.
    if (p.size() >= 2 && is_drive_letter(p[0]) && p[1] == ':') return p.substr(2);
    if (p.starts_with("UNC\\")) {
      p.remove_prefix(4);
      const size_t server_end = p.find('\\');
      if (server_end == std::string_view::npos) return {};
      const size_t share_end = p.find('\\', server_end + 1);
      return share_end == std::string_view::npos ? std::string_view{} : p.substr(share_end);
    }
    // A device or volume name is a prefix, not a file name.
    const size_t device_end = p.find('\\');
    return device_end == std::string_view::npos ? std::string_view{} : p.substr(device_end);
  }
  if (p.size() >= 2 && is_drive_letter(p[0]) && p[1] == ':') return p.substr(2);
  if (is_unc(p)) {
    // `is_unc` has already found this separator and a share after it, so npos cannot occur.
    // "\\srv\pub\a.exe" leaves "\a.exe".
    const size_t server_end = p.find_first_of("\\/", 2);
    const size_t share_end = p.find_first_of("\\/", server_end + 1);
    return share_end == std::string_view::npos ? std::string_view{} : p.substr(share_end);
  }
  return p;
}

}  // namespace

std::string normalize_game_path(std::string_view path) {
  std::string text(path);
  // Runs before the prefix is stripped, so "//?/C:/Games/A.EXE" loses it too and becomes
  // "c:\games\a.exe".
  for (char& c : text) {
    if (c == '/') c = '\\';
  }
  std::string_view rest = text;
  while (rest.starts_with("\\\\?\\")) rest.remove_prefix(4);
  // g_utf8_strdown applies the full Unicode lower-case mapping; invalid UTF-8 is kept as it is.
  std::string stripped(rest);
  // g_utf8_strdown needs valid UTF-8. Text that fails the check, which with a given length
  // includes a NUL byte, has only its ASCII letters lowered.
  if (!g_utf8_validate(stripped.data(), static_cast<gssize>(stripped.size()), nullptr)) {
    for (char& c : stripped) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return stripped;
  }
  const glib::GCharPtr lower(g_utf8_strdown(stripped.data(), static_cast<gssize>(stripped.size())));
  return lower ? std::string(lower.get()) : stripped;
}

bool is_absolute_game_path(std::string_view path) {
  if (is_windows_form(path)) return true;
  return !path.empty() && path[0] == '/';
}

bool is_valid_game_path(std::string_view path) {
  if (path.size() > kMaxPathBytes) return false;
  if (path.find('\0') != std::string_view::npos) return false;
  if (is_windows_form(path)) return ends_with_exe(path);
  return !path.empty() && path[0] == '/';
}

std::optional<std::string> game_file_name(std::string_view path) {
  std::string_view rest = after_prefix(path);
  std::vector<std::string_view> parts;
  size_t start = 0;
  // Empty parts are skipped, so "/opt/game/" still yields "game". An empty rest makes one pass,
  // adds no part and ends as nullopt.
  while (start <= rest.size()) {
    size_t end = start;
    while (end < rest.size() && !is_sep(rest[end])) ++end;
    auto part = rest.substr(start, end - start);
    if (!part.empty() && part != ".") parts.push_back(part);
    start = end + 1;
  }
  if (parts.empty() || parts.back() == "..") return std::nullopt;
  return std::string(parts.back());
}

}  // namespace quillet::game_mode
