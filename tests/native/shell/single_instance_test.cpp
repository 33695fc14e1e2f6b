/*
 * Claims one folder several times within a single process and checks which claim becomes the
 * running copy and which hands its command line over. The two outcomes are the alternatives of the
 * variant that claim returns. The running side is driven either by hand, with poll and accept_one,
 * or by start_listening, which passes complete hand-overs to a callback. Raw Unix sockets play the
 * misbehaving clients, and two more tests cover the folder's mode and a symlink in its place.
 */
#include "shell/single_instance.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <future>
#include <mutex>
#include <random>
#include <thread>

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

  // The second claim gets its own thread so that this one can play the running copy and accept
  // while that claim may still be in progress.
  auto second = std::async(std::launch::async, [&] {
    return SingleInstance::claim(dir, {{"quillet", "--flag"}, "/home/someone"});
  });
  // The wait ends after five seconds, so a claim that never connects fails here, before accept_one
  // is called with nothing to accept.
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

int connect_to(const fs::path& socket) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // addr is zeroed and one byte is held back, so the path stays terminated even when it is cut.
  std::strncpy(addr.sun_path, socket.c_str(), sizeof addr.sun_path - 1);
  EXPECT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
  return fd;
}

TEST_F(SingleInstanceTest, SilentSlowAndOversizedClientsAreDroppedAndTheNextIsHeard) {
  const fs::path dir = root / "dev.vantorel.quillet";
  auto first = SingleInstance::claim(dir, {{"quillet"}, "/"});
  ASSERT_TRUE(first.has_value()) << first.error().message;
  auto& running = std::get<std::unique_ptr<SingleInstance>>(*first);
  std::mutex mutex;
  std::condition_variable heard_cv;
  std::vector<Handover> heard;
  ASSERT_TRUE(running->start_listening([&](Handover h) {
    // The callback runs on the reading thread while the test waits on this one, so both touch
    // heard only under the mutex.
    std::lock_guard lock(mutex);
    heard.push_back(std::move(h));
    heard_cv.notify_all();
  }));

  // One says nothing, one drips a byte at a time and never ends its line, one sends too much.
  const int silent = connect_to(dir / "instance.sock");
  const int oversized = connect_to(dir / "instance.sock");
  const std::string flood(kMaxHandoverBytes + 10, 'x');
  // send can block until the peer reads, hence the thread. MSG_NOSIGNAL turns a write to a closed
  // connection into an error instead of a SIGPIPE that would end the test process.
  std::thread flooder([&] { ::send(oversized, flood.data(), flood.size(), MSG_NOSIGNAL); });
  std::atomic<bool> stop{false};
  const int slow = connect_to(dir / "instance.sock");
  std::thread dripper([&] {
    while (!stop && ::send(slow, "{", 1, MSG_NOSIGNAL) == 1)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
  });

  auto second = SingleInstance::claim(dir, {{"quillet", "--show"}, "/tmp"});
  ASSERT_TRUE(second.has_value()) << second.error().message;
  EXPECT_TRUE(std::holds_alternative<SingleInstance::HandedOver>(*second));
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(heard_cv.wait_for(lock, std::chrono::seconds(30), [&] { return !heard.empty(); }));
    ASSERT_EQ(heard.size(), 1u) << "only the complete hand-over counts";
    EXPECT_EQ(heard[0].arguments, (std::vector<std::string>{"quillet", "--show"}));
  }
  stop = true;
  dripper.join();
  flooder.join();
  // Closed only after both senders are joined, so neither can write to a descriptor number that
  // has been reused.
  for (int fd : {silent, oversized, slow}) ::close(fd);
  // The callback refers to heard, heard_cv and mutex, so the instance has to go while they still
  // exist.
  running.reset();  // ends the reading thread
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
  // The target is an ordinary folder, so the refusal comes from the link itself.
  fs::create_directory_symlink(root / "elsewhere", root / "link");
  auto claim = SingleInstance::claim(root / "link", {{}, "/"});
  EXPECT_FALSE(claim.has_value());
}

}  // namespace
}  // namespace quillet::shell
