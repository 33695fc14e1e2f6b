/*
 * Keeps the start-at-login setting as a desktop entry in the autostart folder, and that file is
 * the only record of it: each query reads it again. Enabling writes the icon images first and then
 * the entry, which names the icon only if they were all written. Both go through the same
 * write-and-rename helper. Disabling removes the entry and leaves the icons in place.
 */
#include "platform/autostart.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string_view>
#include <system_error>

#include "runtime/diagnostics.h"

namespace quillet::platform {
namespace {

constexpr std::string_view kEntryName = "quillet.desktop";
constexpr std::string_view kIconName = "quillet";

std::string trim(std::string_view s) {
  // A carriage return is dropped at the end only, so a file with CRLF line ends parses the same.
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  return std::string(s);
}

// Writes `bytes` to `path` through a file beside it renamed over it, so a reader never sees half
// a file. The error text is what failed.
Result<> write_whole(const std::filesystem::path& path, std::string_view bytes) {
  // The temporary file shares the target's folder because a rename cannot cross file systems.
  const auto temp = std::filesystem::path(path.string() + ".tmp");
  std::error_code ec;
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) return fail(temp.string());
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Flushing brings a late write error, such as a full disk, to the test below; the destructor
    // would swallow it. Leaving the block closes the file before the rename.
    out.flush();
    if (!out) {
      out.close();
      std::filesystem::remove(temp, ec);
      return fail(temp.string());
    }
  }
  std::filesystem::rename(temp, path, ec);
  if (ec) {
    // A second error code keeps the rename's own failure in `ec` for the message.
    std::error_code ignored;
    std::filesystem::remove(temp, ignored);
    return fail(ec.message());
  }
  return {};
}

// The view borrows the bytes, so it must not outlive them.
std::string_view as_text(std::span<const uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The icon in the user's theme; true once every image of it is written.
bool write_icon(const EntryIcon& icon) {
  // With no folder or no image at all the answer is false, which leaves the entry without an
  // "Icon" line.
  if (icon.data_home.empty() || (icon.pngs.empty() && icon.svg.empty())) return false;
  const auto theme = icon.data_home / "icons" / "hicolor";
  const auto write = [](const std::filesystem::path& folder, const std::string& name,
                        std::span<const uint8_t> bytes) -> Result<> {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return fail(folder.string() + ": " + ec.message());
    return write_whole(folder / name, as_text(bytes));
  };
  const std::string png = std::string(kIconName) + ".png";
  // A side of 48 gives icons/hicolor/48x48/apps/quillet.png. The first failure ends the work, and
  // images already written stay.
  for (const auto& [side, bytes] : icon.pngs) {
    const std::string size = std::to_string(side) + "x" + std::to_string(side);
    if (auto r = write(theme / size / "apps", png, bytes); !r) {
      diagnostic("Quillet: the autostart entry's icon was not written: " + r.error().message);
      return false;
    }
  }
  if (!icon.svg.empty()) {
    if (auto r = write(theme / "scalable" / "apps", std::string(kIconName) + ".svg", icon.svg);
        !r) {
      diagnostic("Quillet: the autostart entry's icon was not written: " + r.error().message);
      return false;
    }
  }
  return true;
}

class XdgLoginStart final : public LoginStart {
 public:
  XdgLoginStart(std::filesystem::path config_home, std::filesystem::path executable, EntryIcon icon)
      : m_dir(std::move(config_home) / "autostart"),
        m_executable(std::move(executable)),
        m_icon(std::move(icon)) {}

  Result<bool> is_enabled() override {
    std::error_code ec;
    // A missing file leaves `ec` clear and means "off"; a set `ec` means the file could not be
    // examined, which is reported as an error.
    if (!std::filesystem::exists(entry(), ec)) {
      if (ec) return fail("자동 실행 항목 확인 실패: " + ec.message());
      return false;
    }
    std::ifstream in(entry());
    if (!in) return fail("자동 실행 항목 읽기 실패: " + entry().string());
    // Only the [Desktop Entry] group counts; the desktop switches an entry off with one of these.
    std::string line;
    bool in_main_group = false;
    while (std::getline(in, line)) {
      const std::string t = trim(line);
      if (t.empty() || t.front() == '#') continue;
      if (t.front() == '[') {
        // Any other group header switches this off again, so keys of later groups are passed over.
        in_main_group = t == "[Desktop Entry]";
        continue;
      }
      if (!in_main_group) continue;
      // The split is at the first '=', so a value may hold more of them.
      const auto eq = t.find('=');
      if (eq == std::string::npos) continue;
      const std::string key = trim(std::string_view(t).substr(0, eq));
      const std::string value = trim(std::string_view(t).substr(eq + 1));
      // Either key is enough to answer "off" at once. An entry that has neither counts as enabled.
      if ((key == "X-GNOME-Autostart-enabled" && value == "false") ||
          (key == "Hidden" && value == "true")) {
        return false;
      }
    }
    return true;
  }

  Result<> enable() override {
    const std::string exec = m_executable.string();
    // A line break in the path would end the "Exec" line and start a new one, so this is checked
    // before anything is written. The cast keeps UTF-8 bytes, negative where `char` is signed,
    // from passing for control characters.
    for (char c : exec) {
      if (static_cast<unsigned char>(c) < 0x20)
        return fail("자동 실행 항목 쓰기 실패: 실행 파일 경로에 제어 문자가 있습니다");
    }
    std::error_code ec;
    std::filesystem::create_directories(m_dir, ec);
    if (ec) return fail("자동 실행 폴더 만들기 실패: " + ec.message());

    std::ostringstream text;
    text << "[Desktop Entry]\n"
         << "Type=Application\n"
         << "Name=Quillet\n"
         << "Comment=Desktop companion\n"
         << "Exec=" << desktop_exec_quote(exec) << "\n";
    // An icon name that no theme holds shows as a blank or a broken image in the desktop's
    // start-up settings: named only once it is there.
    if (write_icon(m_icon)) text << "Icon=" << kIconName << "\n";
    text << "Terminal=false\n"
         << "X-GNOME-Autostart-enabled=true\n";
    // The whole entry is replaced, so a "Hidden=true" left in the old one goes too and the entry
    // counts as enabled again.
    if (auto r = write_whole(entry(), text.str()); !r)
      return fail("자동 실행 항목 쓰기 실패: " + r.error().message);
    return {};
  }

  Result<> disable() override {
    std::error_code ec;
    // Removing a file that is not there sets no error, so disabling twice succeeds.
    std::filesystem::remove(entry(), ec);
    if (ec) return fail("자동 실행 항목 삭제 실패: " + ec.message());
    return {};
  }

 private:
  std::filesystem::path entry() const { return m_dir / kEntryName; }

  std::filesystem::path m_dir;
  std::filesystem::path m_executable;
  EntryIcon m_icon;
};

}  // namespace

// Works in two passes, since the second must also double the backslashes that the first one added.
// The path /opt/a$b first becomes "/opt/a\$b" and then "/opt/a\\$b", quotes included. A backslash
// in the path ends up as four.
std::string desktop_exec_quote(std::string_view argument) {
  // Inside the quotes `"`, '`', '$' and '\' take a backslash; then the value's own string escape
  // doubles every backslash, and '%' (a field code) is written "%%".
  std::string quoted = "\"";
  for (char c : argument) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  std::string out;
  for (char c : quoted) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '%') {
      out += "%%";
    } else {
      out += c;
    }
  }
  return out;
}

std::unique_ptr<LoginStart> make_xdg_login_start(std::filesystem::path config_home,
                                                 std::filesystem::path executable, EntryIcon icon) {
  return std::make_unique<XdgLoginStart>(std::move(config_home), std::move(executable),
                                         std::move(icon));
}

Result<std::filesystem::path> xdg_config_home() {
  // A relative or empty value is passed over in favour of HOME, so the result does not hang on the
  // working folder.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/')
    return std::filesystem::path(xdg);
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
    return std::filesystem::path(home) / ".config";
  }
  return fail("설정 폴더를 찾을 수 없습니다 (XDG_CONFIG_HOME, HOME)");
}

Result<std::filesystem::path> current_executable() {
  std::error_code ec;
  // The kernel's link names the running binary itself, however the program was started, so neither
  // the first argument nor PATH has to be searched.
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return fail("실행 파일 경로를 읽지 못했습니다: " + ec.message());
  return path;
}

}  // namespace quillet::platform
