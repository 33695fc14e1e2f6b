/*
 * Runs the Linux platform services against the real process: its environment, its file system, a
 * real child process and its standard error. Environment variables belong to the whole process, so
 * each change goes through a scoped object that puts the old value back.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "platform/environment.h"
#include "platform/fake/known_folders.h"
#include "platform/known_folders.h"
#include "platform/message_box.h"
#include "platform/process_launcher.h"
#include "support/test_database.h"

namespace quillet::platform {
namespace {

// Sets an environment variable for one test and restores it.
class ScopedEnv {
 public:
  // The old value is copied before the change, because the pointer from getenv may not survive a
  // setenv. A null value removes the variable.
  ScopedEnv(const char* name, const char* value) : m_name(name) {
    if (const char* old = std::getenv(name)) m_old = old;
    if (value != nullptr) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  // Nested scopes for one name undo in reverse order, so the outer setting is back once the inner
  // block ends.
  ~ScopedEnv() {
    if (m_old) {
      ::setenv(m_name.c_str(), m_old->c_str(), 1);
    } else {
      ::unsetenv(m_name.c_str());
    }
  }

 private:
  std::string m_name;
  // Empty means the variable was not set at all, which differs from being set to an empty text.
  std::optional<std::string> m_old;
};

TEST(LinuxKnownFolders, FollowXdgAndHome) {
  testing::TempFolder home;
  ScopedEnv h("HOME", home.path().c_str());
  ScopedEnv xdg("XDG_DATA_HOME", nullptr);
  auto folders = make_linux_known_folders();
  EXPECT_EQ(*folders->roaming_app_data(), home / ".local" / "share");
  {
    ScopedEnv set("XDG_DATA_HOME", (home / "data").c_str());
    EXPECT_EQ(*folders->roaming_app_data(), home / "data");
  }
  {
    // A relative path is ignored and the default below HOME is used, as if the variable were not
    // set.
    ScopedEnv relative("XDG_DATA_HOME", "relative/data");
    EXPECT_EQ(*folders->roaming_app_data(), home / ".local" / "share");
  }
  auto docs = folders->documents();
  ASSERT_TRUE(docs);
  EXPECT_FALSE(docs->empty());
}

TEST(LinuxEnvironment, AppDataFallsBackToTheRoamingFolder) {
  fake::FakeKnownFolders folders;
  folders.roaming = "/data/roaming";
  auto env = make_linux_environment(folders);
  {
    ScopedEnv unset("APPDATA", nullptr);
    EXPECT_EQ(env->get("APPDATA"), "/data/roaming");
  }
  {
    ScopedEnv set("APPDATA", "/explicit");
    EXPECT_EQ(env->get("APPDATA"), "/explicit");
  }
  ScopedEnv unset_local("QUILLET_TEST_UNSET_VARIABLE", nullptr);
  EXPECT_EQ(env->get("QUILLET_TEST_UNSET_VARIABLE"), std::nullopt);
}

TEST(LinuxProcessLauncher, StartsOnlyByAbsolutePath) {
  auto launcher = make_linux_process_launcher();
  // A search of PATH could find this program; the launcher refuses the bare name instead.
  auto relative = launcher->launch_detached("true", {});
  ASSERT_FALSE(relative);
  EXPECT_EQ(relative.error().message, "true: not an absolute path");
  EXPECT_FALSE(launcher->launch_detached("/nonexistent/quillet-program", {}));
  // Arguments reach the program as they are: a shell would expand the `$(...)`.
  testing::TempFolder dir;
  const auto marker = dir / "$(touch pwned)";
  ASSERT_TRUE(launcher->launch_detached("/usr/bin/touch", {marker.string()}));
  bool made = false;
  // The program runs detached, so there is no exit to wait for. The loop polls for its file,
  // sleeping 1 ms up to 2000 times.
  for (int i = 0; i < 2000 && !made; ++i) {
    made = std::filesystem::exists(marker);
    if (!made) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(made);
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::current_path() / "pwned"));
}

TEST(LinuxMessageBox, WithoutADisplayTheTextGoesToStderr) {
  if (std::getenv("DISPLAY") != nullptr)
    GTEST_SKIP() << "a display is present; the box would be shown";
  auto box = make_linux_message_box();
  ::testing::internal::CaptureStderr();
  // The title goes out as a line of its own before the text, and the inner line break is kept.
  box->show_warning("Quillet", "첫 줄\n둘째 줄");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Quillet\n첫 줄\n둘째 줄\n");
}

}  // namespace
}  // namespace quillet::platform
