#pragma once

// One running copy per user. The first process takes an exclusive lock in a private (0700)
// folder under $XDG_RUNTIME_DIR and listens on a Unix socket beside it; a later process finds
// the lock taken, passes its command line and working folder over the socket and ends. Both
// sides check that the peer runs as the same user. Not thread-safe; used on the main thread.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "runtime/result.h"

namespace quillet::shell {

// One client's whole hand-over must arrive within this time and size, or it is dropped.
inline constexpr std::chrono::milliseconds kHandoverDeadline{500};
inline constexpr size_t kMaxHandoverBytes = 64 * 1024;

struct Handover {
  std::vector<std::string> arguments;
  std::string working_dir;
};

class SingleInstance {
 public:
  struct HandedOver {};
  using Claim = std::variant<std::unique_ptr<SingleInstance>, HandedOver>;

  // Claims the instance in `dir` (created 0700 when missing; refused when it is not ours or
  // is open to others), or hands `mine` to the running one.
  static Result<Claim> claim(const std::filesystem::path& dir, const Handover& mine);

  // The folder for `identifier`: $XDG_RUNTIME_DIR/<identifier>, else one under the cache folder.
  static std::filesystem::path default_dir(std::string_view identifier);

  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // The listening socket.
  int listen_fd() const { return m_listen; }
  // Accepts one waiting connection and reads its handover; nothing when the peer is another
  // user, sent nothing readable, or did not send it all within the deadline and size.
  std::optional<Handover> accept_one();

  // Starts the reading thread: `on_handover` runs on it for each complete, valid hand-over
  // (post to the main thread from it). Once only; the thread ends with this object.
  [[nodiscard]] Result<> start_listening(std::function<void(Handover)> on_handover);

 private:
  SingleInstance(int lock, int listen, std::filesystem::path socket)
      : m_lock(lock), m_listen(listen), m_socket(std::move(socket)) {}

  int m_lock;
  int m_listen;
  std::filesystem::path m_socket;
  int m_wake[2] = {-1, -1};  // the reading thread's stop signal
  std::thread m_reader;
};

}  // namespace quillet::shell
