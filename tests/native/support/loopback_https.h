#pragma once

// The loopback HTTPS service of tests/native/updater/data/loopback_server.py. Started per
// fixture; stopped (its stdin closed) when destroyed. Its CA is the test run's, made once in the
// folder $QUILLET_TEST_CERTIFICATES (scripts/test-native), or else one made for this service.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace quillet::testing {

class LoopbackHttps {
 public:
  LoopbackHttps() {
    folder = std::filesystem::temp_directory_path() /
             ("quillet-https-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(folder);
    const char* certificates = std::getenv("QUILLET_TEST_CERTIFICATES");
    int to_child[2], from_child[2];
    if (::pipe(to_child) != 0 || ::pipe(from_child) != 0) return;
    m_pid = ::fork();
    if (m_pid == 0) {
      ::dup2(to_child[0], 0);
      ::dup2(from_child[1], 1);
      ::close(to_child[1]);
      ::close(from_child[0]);
      const std::string script =
          std::string(QUILLET_SOURCE_DIR) + "/tests/native/updater/data/loopback_server.py";
      // Debian's python3 (scripts/setup), started directly rather than through a version
      // manager's shim on the PATH, which takes seconds on a busy machine.
      if (certificates != nullptr && *certificates != '\0') {
        ::execl("/usr/bin/python3", "python3", script.c_str(), folder.c_str(), certificates,
                static_cast<char*>(nullptr));
      } else {
        ::execl("/usr/bin/python3", "python3", script.c_str(), folder.c_str(),
                static_cast<char*>(nullptr));
      }
      ::_exit(127);
    }
    ::close(to_child[0]);
    ::close(from_child[1]);
    m_stdin = to_child[1];
    FILE* out = ::fdopen(from_child[0], "r");
    char ca[4096] = {};
    int port = 0;
    if (out != nullptr && std::fscanf(out, "%4095s %d", ca, &port) == 2) {
      ca_file = ca;
      origin = "https://127.0.0.1:" + std::to_string(port);
    }
    if (out != nullptr) std::fclose(out);
  }
  ~LoopbackHttps() {
    if (m_stdin >= 0) ::close(m_stdin);
    if (m_pid > 0) {
      int status = 0;
      ::waitpid(m_pid, &status, 0);
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
  bool ready() const { return !origin.empty(); }
  void write(const std::string& name, const std::string& content) const {
    std::ofstream(folder / name, std::ios::binary) << content;
  }
  void remove(const std::string& name) const {
    std::error_code ignored;
    std::filesystem::remove(folder / name, ignored);
  }
  bool exists(const std::string& name) const { return std::filesystem::exists(folder / name); }
  std::string read(const std::string& name) const {
    std::ifstream in(folder / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  std::filesystem::path folder;
  std::string ca_file;
  std::string origin;

 private:
  pid_t m_pid = -1;
  int m_stdin = -1;
};

}  // namespace quillet::testing
