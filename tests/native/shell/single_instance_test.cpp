#include "shell/single_instance.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>

#include <future>
#include <random>

namespace quillet::shell {
namespace {

namespace fs = std::filesystem;

class SingleInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    root =
        fs::temp_directory_path() / ("quillet-si-" + std::to_string(rd()) + std::to_string(rd()));
    fs::create_directories(root);
  }
  void TearDown() override { fs::remove_all(root); }
  fs::path root;
};

TEST_F(SingleInstanceTest, ASecondCopyHandsItsCommandLineToTheFirst) {
  const fs::path dir = root / "dev.vantorel.quillet";
  auto first = SingleInstance::claim(dir, {{"quillet"}, "/"});
  ASSERT_TRUE(first.has_value()) << first.error().message;
  auto& running = std::get<std::unique_ptr<SingleInstance>>(*first);
  struct stat st {};
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  auto second = std::async(std::launch::async, [&] {
    return SingleInstance::claim(dir, {{"quillet", "--flag"}, "/home/someone"});
  });
  pollfd p{running->listen_fd(), POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 5000), 1);
  auto handover = running->accept_one();
  ASSERT_TRUE(handover.has_value());
  EXPECT_EQ(handover->arguments, (std::vector<std::string>{"quillet", "--flag"}));
  EXPECT_EQ(handover->working_dir, "/home/someone");
  auto result = second.get();
  ASSERT_TRUE(result.has_value()) << result.error().message;
  EXPECT_TRUE(std::holds_alternative<SingleInstance::HandedOver>(*result));

  // Once the first copy ends, the next one runs.
  running.reset();
  auto third = SingleInstance::claim(dir, {{}, "/"});
  ASSERT_TRUE(third.has_value());
  EXPECT_TRUE(std::holds_alternative<std::unique_ptr<SingleInstance>>(*third));
}

TEST_F(SingleInstanceTest, AFolderOpenToOthersIsMadePrivate) {
  const fs::path dir = root / "open";
  fs::create_directories(dir);
  ::chmod(dir.c_str(), 0777);
  auto claim = SingleInstance::claim(dir, {{}, "/"});
  ASSERT_TRUE(claim.has_value()) << claim.error().message;
  struct stat st {};
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(SingleInstanceTest, ASymlinkIsNotOurFolder) {
  fs::create_directories(root / "elsewhere");
  fs::create_directory_symlink(root / "elsewhere", root / "link");
  auto claim = SingleInstance::claim(root / "link", {{}, "/"});
  EXPECT_FALSE(claim.has_value());
}

}  // namespace
}  // namespace quillet::shell
