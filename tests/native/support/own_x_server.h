#pragma once

// An X server of a test's own (Xvfb): its display becomes this process's DISPLAY while it runs.
// Pointer motion is made with xdotool, as a person's would be.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

extern char** environ;

namespace quillet::testing {

inline bool on_path(const char* program) {
  return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

// An X server for one test: its display becomes this process's DISPLAY.
class OwnXServer {
 public:
  OwnXServer() {
    int fds[2];
    if (pipe(fds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    char* argv[] = {const_cast<char*>("Xvfb"), const_cast<char*>("-displayfd"),
                    const_cast<char*>("3"),    const_cast<char*>("-nolisten"),
                    const_cast<char*>("tcp"),  nullptr};
    if (posix_spawnp(&m_pid, "Xvfb", &actions, nullptr, argv, environ) != 0) m_pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    std::string number;
    char c = 0;
    while (m_pid > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (!number.empty()) {
      m_display = ":" + number;
      ::setenv("DISPLAY", m_display.c_str(), 1);
    }
  }
  ~OwnXServer() {
    if (m_pid > 0) {
      kill(m_pid, SIGTERM);
      waitpid(m_pid, nullptr, 0);
    }
  }
  bool ready() const { return !m_display.empty(); }
  // Moves the pointer: input, as a person's would be.
  void move_pointer() const {
    static int step = 0;
    ++step;
    const std::string command = "DISPLAY=" + m_display + " xdotool mousemove " +
                                std::to_string(10 + step) + " " + std::to_string(10 + step);
    ASSERT_EQ(std::system(command.c_str()), 0);
  }

 private:
  pid_t m_pid = -1;
  std::string m_display;
};

}  // namespace quillet::testing
