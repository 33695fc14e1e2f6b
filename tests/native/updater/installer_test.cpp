/*
 * Checks that a package is written to disk as a private executable and then started, using a real
 * temporary folder and a process launcher that only records what it is asked to start. One test
 * follows the normal path over leftovers of an earlier attempt, the other puts symbolic links
 * where the folder or the file belongs. Each test has its own folder, removed afterwards.
 */
#include "updater/installer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <random>

#include "platform/fake/process_launcher.h"

namespace quillet::updater {
namespace {

class InstallerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() /
          ("quillet-installer-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(dir);
  }
  // remove_all deletes symbolic links themselves and does not follow them, so the links made below
  // are harmless here.
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::filesystem::path dir;
};

TEST_F(InstallerTest, WritesAnOwnerOnlyExecutableAndStartsItByAbsolutePath) {
  auto processes = std::make_shared<platform::fake::FakeProcessLauncher>();
  auto launcher = make_file_installer_launcher(dir, processes);
  // A stale file of an earlier attempt is replaced, not reused.
  std::filesystem::create_directories(dir / kInstallerFolder);
  // The temporary stream closes at the end of the statement, so "old" is on disk before the
  // launch.
  std::ofstream(dir / kInstallerFolder / kInstallerFile) << "old";
  ASSERT_TRUE(launcher->launch("#!/bin/sh\nexit 0\n"));
  ASSERT_EQ(processes->launches.size(), 1u);
  const auto path = processes->launches[0].program;
  EXPECT_TRUE(path.is_absolute());
  EXPECT_EQ(path.filename(), kInstallerFile);
  EXPECT_TRUE(processes->launches[0].arguments.empty());
  struct stat file {
  }, folder{};
  ASSERT_EQ(::stat(path.c_str(), &file), 0);
  ASSERT_EQ(::stat(path.parent_path().c_str(), &folder), 0);
  EXPECT_EQ(file.st_mode & 0777, 0700u);
  // The folder already existed with default permissions, so owner-only bits here mean the launcher
  // narrows a folder it did not create.
  EXPECT_EQ(folder.st_mode & 0777, 0700u);
  std::ifstream in(path);
  // The extra parentheses keep this from being parsed as a function declaration.
  std::string body((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(body, "#!/bin/sh\nexit 0\n");
}

TEST_F(InstallerTest, RefusesALinkInPlaceOfTheFolderOrTheFile) {
  auto processes = std::make_shared<platform::fake::FakeProcessLauncher>();
  // The link's target is a real folder, so the refusal is due to the link and not to a missing
  // path.
  std::filesystem::create_directories(dir / "elsewhere");
  std::filesystem::create_directory_symlink(dir / "elsewhere", dir / kInstallerFolder);
  EXPECT_FALSE(make_file_installer_launcher(dir, processes)->launch("x"));
  EXPECT_TRUE(processes->launches.empty());
  // A link at the file's place is removed, never followed.
  std::filesystem::remove(dir / kInstallerFolder);
  std::filesystem::create_directories(dir / kInstallerFolder);
  // The link dangles: writing through it would create "target", which the last check would then
  // find.
  std::filesystem::create_symlink(dir / "elsewhere" / "target",
                                  dir / kInstallerFolder / kInstallerFile);
  ASSERT_TRUE(write_installer_file(dir / kInstallerFolder / kInstallerFile, "y"));
  EXPECT_FALSE(std::filesystem::exists(dir / "elsewhere" / "target"));
}

}  // namespace
}  // namespace quillet::updater
