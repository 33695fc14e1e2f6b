/*
 * Tests starting the program at login on two levels. The first group writes real desktop entries
 * into a temporary folder and reads the files back, as a desktop would. The second group drives
 * the get and set commands through an app fixture, with fakes in place of the login entry and the
 * packaged startup task. The first field of the Autostart value separates the two backends: false
 * goes with a login entry, true with a task source. In both, the answer to a set command is the
 * state that results, or an error text.
 */
#include "platform/autostart.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <vector>

#include "app/app_fixture.h"
#include "desktop/autostart.h"
#include "platform/fake/autostart.h"
#include "runtime/diagnostics.h"

namespace quillet::platform {
namespace {

// A folder of its own for each test, removed with all its content at the end. Declare it before
// the objects that use it, so that it is destroyed after them.
struct TempDir {
  TempDir() {
    std::random_device rd;
    // The random number keeps parallel runs out of each other's folder.
    path = std::filesystem::temp_directory_path() / ("quillet-autostart-" + std::to_string(rd()));
    std::filesystem::create_directories(path);
  }
  ~TempDir() {
    std::error_code ignored;
    // The overload with an error code does not throw when removal fails; an exception leaving a
    // destructor would end the whole test program.
    std::filesystem::remove_all(path, ignored);
  }
  std::filesystem::path path;
};

// The state, or -1 for a read error.
int enabled(const Result<bool>& r) { return r ? int(*r) : -1; }

// A file that cannot be opened reads as an empty string, so a missing file shows up as a failed
// comparison.
std::string read(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(XdgLoginStart, CreatesReadsAndRemovesTheEntry) {
  TempDir dir;
  // The space in the path makes the test depend on quoting.
  auto login = make_xdg_login_start(dir.path, "/opt/My Apps/quillet");
  const auto entry = dir.path / "autostart" / "quillet.desktop";
  EXPECT_EQ(enabled(login->is_enabled()), 0);
  // Removing an absent entry succeeds.
  EXPECT_TRUE(login->disable());

  ASSERT_TRUE(login->enable());
  const std::string text = read(entry);
  EXPECT_TRUE(text.starts_with("[Desktop Entry]\n")) << text;
  // The line breaks around the text make it match a whole line. Without the quotes the space would
  // split the path into a program and an argument.
  EXPECT_NE(text.find("\nExec=\"/opt/My Apps/quillet\"\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nType=Application\n"), std::string::npos);
  EXPECT_EQ(enabled(login->is_enabled()), 1);
  // A finished write must leave no temporary file beside the entry.
  EXPECT_FALSE(std::filesystem::exists(entry.string() + ".tmp"));

  ASSERT_TRUE(login->disable());
  EXPECT_FALSE(std::filesystem::exists(entry));
  EXPECT_EQ(enabled(login->is_enabled()), 0);
}

TEST(XdgLoginStart, AnEntrySwitchedOffByTheDesktopReadsOffAndEnablingRewritesIt) {
  const char* kSwitchedOff[] = {"X-GNOME-Autostart-enabled=false", "Hidden=true", "Hidden = true"};
  for (const char* line : kSwitchedOff) {
    // A fresh folder for each line, so that an earlier switch cannot influence the next one.
    TempDir dir;
    auto login = make_xdg_login_start(dir.path, "/usr/bin/quillet");
    ASSERT_TRUE(login->enable());
    const auto entry = dir.path / "autostart" / "quillet.desktop";
    {
      // The enclosing block closes the stream, which flushes the added line before the state is
      // read.
      std::ofstream out(entry, std::ios::app);
      out << line << "\n";
    }
    EXPECT_EQ(enabled(login->is_enabled()), 0) << line;
    // Enabling has to replace the entry: if the added line stayed in the file, the state would
    // still read off and the answer would not be true.
    EXPECT_EQ(app::set_login_start_enabled(*login, true), (std::expected<bool, std::string>(true)))
        << line;
  }
  // The same key in another group does not count.
  TempDir dir;
  auto login = make_xdg_login_start(dir.path, "/usr/bin/quillet");
  ASSERT_TRUE(login->enable());
  // The unnamed stream is destroyed at the end of this statement, so the text is on disk before
  // the check.
  std::ofstream(dir.path / "autostart" / "quillet.desktop", std::ios::app)
      << "[Desktop Action x]\nHidden=true\n";
  EXPECT_EQ(enabled(login->is_enabled()), 1);
}

// Two layers of escaping apply. A dollar sign in the quoted argument becomes \$, and the value as
// a whole then doubles the backslash, which gives \\$ in the file. By the same steps one backslash
// ends up as four. A percent sign is doubled because a single one starts a field code.
TEST(XdgLoginStart, ExecQuotingEscapesWhatTheShellWouldReadAndRefusesControlCharacters) {
  const struct {
    const char* path;
    const char* exec;
  } kCases[] = {
      {"/usr/bin/quillet", R"("/usr/bin/quillet")"},
      {"/home/a b/quillet", R"("/home/a b/quillet")"},
      {"/tmp/$HOME/q", R"("/tmp/\\$HOME/q")"},
      {"/tmp/a\"b`c", R"("/tmp/a\\"b\\`c")"},
      {"/tmp/back\\slash", R"("/tmp/back\\\\slash")"},
      {"/tmp/100%", R"("/tmp/100%%")"},
  };
  for (const auto& c : kCases) EXPECT_EQ(desktop_exec_quote(c.path), c.exec) << c.path;

  TempDir dir;
  // The line break would end the value and let the rest stand as a second Exec line. Such a path
  // cannot be written, so enabling fails and leaves no entry.
  auto login = make_xdg_login_start(dir.path, "/tmp/a\nExec=/bin/evil");
  EXPECT_FALSE(login->enable());
  EXPECT_FALSE(std::filesystem::exists(dir.path / "autostart" / "quillet.desktop"));
}

// The value of `key` in the entry, or nullopt when the entry has no such line.
std::optional<std::string> entry_value(const std::string& text, const std::string& key) {
  // Returns the first match whatever group it is in, and expects no space before the equals sign.
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (line.starts_with(key + "=")) return line.substr(key.size() + 1);
  return std::nullopt;
}

TEST(XdgLoginStart, TheEntryNamesAnIconOnlyOnceItIsInTheUsersTheme) {
  // The contents are no real images. They differ in length and bytes, so a file written under the
  // wrong size is noticed.
  const std::vector<uint8_t> small = {0x89, 'P', 'N', 'G', 1};
  const std::vector<uint8_t> large = {0x89, 'P', 'N', 'G', 2, 2};
  const std::vector<uint8_t> drawing = {'<', 's', 'v', 'g', '/', '>'};
  enum class Home { kFolder, kFile, kNone };
  const struct {
    const char* name;
    Home home;
    bool has_images;
    bool named;
  } kCases[] = {
      {"icon written", Home::kFolder, true, true},
      {"no data folder", Home::kNone, true, false},
      {"no images", Home::kFolder, false, false},
      // A data folder that is a file: the icon cannot be written, the registration still is.
      {"unwritable data folder", Home::kFile, true, false},
  };
  for (const auto& c : kCases) {
    TempDir dir;
    EntryIcon icon;
    const auto data = dir.path / "data";
    // With a plain file in this place, no folder can be created below it.
    if (c.home == Home::kFile) std::ofstream(data) << "not a folder";
    // In the folder case the path is set but nothing exists there yet, so enabling has to create
    // the whole tree.
    if (c.home != Home::kNone) icon.data_home = data;
    if (c.has_images) {
      icon.pngs = {{16, small}, {256, large}};
      icon.svg = drawing;
    }
    RecordedDiagnostics diagnostics;
    auto login = make_xdg_login_start(dir.path / "config", "/usr/bin/quillet", icon);
    // Enabling succeeds in each case: an icon is an extra, and failing to write it must not cost
    // the user the registration.
    ASSERT_TRUE(login->enable()) << c.name;
    EXPECT_EQ(enabled(login->is_enabled()), 1) << c.name;
    const std::string text = read(dir.path / "config" / "autostart" / "quillet.desktop");
    const auto name = entry_value(text, "Icon");
    EXPECT_EQ(name.has_value(), c.named) << c.name << "\n" << text;
    // An icon that could not be written leaves one diagnostic line. Having no images or no data
    // folder is normal and leaves none.
    EXPECT_EQ(diagnostics.lines().size(), c.home == Home::kFile ? 1u : 0u) << c.name;
    if (!name) continue;
    // Where the desktop looks the name up: the hicolor theme of the user's data folder.
    const auto theme = data / "icons" / "hicolor";
    // The file names are built from the name found in the entry, so entry and files have to agree.
    const std::pair<std::filesystem::path, const std::vector<uint8_t>*> kFiles[] = {
        {theme / "16x16" / "apps" / (*name + ".png"), &small},
        {theme / "256x256" / "apps" / (*name + ".png"), &large},
        {theme / "scalable" / "apps" / (*name + ".svg"), &drawing},
    };
    for (const auto& [file, bytes] : kFiles) {
      const std::string got = read(file);
      EXPECT_EQ(std::vector<uint8_t>(got.begin(), got.end()), *bytes) << file;
      EXPECT_FALSE(std::filesystem::exists(file.string() + ".tmp")) << file;
    }
    // Enabling again rewrites them in place.
    ASSERT_TRUE(login->enable());
    // A second run must keep the same name, or the entry would stop matching the icon files.
    EXPECT_EQ(entry_value(read(dir.path / "config" / "autostart" / "quillet.desktop"), "Icon"),
              name);
  }
}

TEST(AutostartCommands, LoginRegistrationThroughTheCommands) {
  app::testing::AppFixture f;
  auto login = std::make_shared<fake::FakeLoginStart>();
  // The test keeps its own pointer to the fake and changes its state between commands.
  f.app.shared.manage(std::make_shared<app::Autostart>(app::Autostart{false, login, nullptr}));
  EXPECT_EQ(**f.invoke("get_autostart_enabled").answer, commands::Answer(false));
  EXPECT_EQ(**f.invoke("set_autostart_enabled", {{"enabled", true}}).answer,
            commands::Answer(true));
  EXPECT_TRUE(login->registered);
  // The registration still exists but has no effect, so it reads as off, and enabling again turns
  // it on.
  login->approved = false;  // switched off in the desktop's start-up settings
  EXPECT_EQ(**f.invoke("get_autostart_enabled").answer, commands::Answer(false));
  EXPECT_EQ(**f.invoke("set_autostart_enabled", {{"enabled", true}}).answer,
            commands::Answer(true));
  login->write_failure = "read-only";
  EXPECT_EQ(**f.invoke("set_autostart_enabled", {{"enabled", false}}).answer,
            commands::Answer(std::unexpected(std::string("read-only"))));
  // A value that is not a boolean is answered with an error.
  EXPECT_FALSE((*f.invoke("set_autostart_enabled", {{"enabled", "yes"}}).answer)->has_value());
}

// The calls show the path. The state is read first, and a state the program may not change ends
// there with an error. Otherwise a change is requested if one is needed, and the state is read
// again for the answer. So "disabled, on, stays off" answers false although the request was made,
// and an already enabled task shows two reads with no request between them.
TEST(AutostartCommands, PackagedStartupTaskStates) {
  using S = StartupTaskState;
  const struct {
    const char* name;
    // A plain integer, so that 9, which is no named state, can be tested; it is handled like a
    // disabled task.
    int state;
    bool enable;
    bool takes_effect;
    std::expected<bool, std::string> answer;
    std::vector<std::string> calls;
  } kCases[] = {
      {"disabled, on", int(S::Disabled), true, true, true, {"state", "request_enable", "state"}},
      {"disabled, on, stays off",
       int(S::Disabled),
       true,
       false,
       false,
       {"state", "request_enable", "state"}},
      {"unknown value, on", 9, true, true, true, {"state", "request_enable", "state"}},
      {"by user, on",
       int(S::DisabledByUser),
       true,
       true,
       std::unexpected("disabledByUser"),
       {"state"}},
      {"by policy, on",
       int(S::DisabledByPolicy),
       true,
       true,
       std::unexpected("disabledByPolicy"),
       {"state"}},
      {"enabled, on", int(S::Enabled), true, true, true, {"state", "state"}},
      {"policy enabled, on", int(S::EnabledByPolicy), true, true, true, {"state", "state"}},
      {"enabled, off", int(S::Enabled), false, true, false, {"state", "disable", "state"}},
      {"policy enabled, off",
       int(S::EnabledByPolicy),
       false,
       true,
       std::unexpected("enabledByPolicy"),
       {"state"}},
      {"by user, off", int(S::DisabledByUser), false, true, false, {"state", "state"}},
  };
  for (const auto& c : kCases) {
    app::testing::AppFixture f;
    auto task = std::make_shared<fake::FakeStartupTask>();
    task->value = c.state;
    task->enable_takes_effect = c.takes_effect;
    auto source = std::make_shared<fake::FakeStartupTaskSource>(task);
    f.app.shared.manage(std::make_shared<app::Autostart>(app::Autostart{true, nullptr, source}));
    auto out = f.invoke("set_autostart_enabled", {{"enabled", c.enable}});
    commands::Answer expected =
        c.answer ? commands::Answer(*c.answer) : std::unexpected(c.answer.error());
    EXPECT_EQ(**out.answer, expected) << c.name;
    EXPECT_EQ(task->calls, c.calls) << c.name;
    // The source is asked for the task once per command, by this fixed name.
    EXPECT_EQ(source->requested, std::vector<std::string>{"QuilletStartup"});
  }
  app::testing::AppFixture f;
  auto task = std::make_shared<fake::FakeStartupTask>();
  // A task enabled by policy reads as on, even though the command cannot switch it off.
  task->value = int(S::EnabledByPolicy);
  auto source = std::make_shared<fake::FakeStartupTaskSource>(task);
  f.app.shared.manage(std::make_shared<app::Autostart>(app::Autostart{true, nullptr, source}));
  EXPECT_EQ(**f.invoke("get_autostart_enabled").answer, commands::Answer(true));
  // A failure to get the task comes back as the error text, not as "off".
  source->failure = "class not registered";
  EXPECT_EQ(**f.invoke("get_autostart_enabled").answer,
            commands::Answer(std::unexpected(std::string("class not registered"))));
}

}  // namespace
}  // namespace quillet::platform
