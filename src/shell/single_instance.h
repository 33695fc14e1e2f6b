#pragma once

// One running copy per user. The first process takes an exclusive lock in a private (0700)
// folder under $XDG_RUNTIME_DIR and listens on a Unix socket beside it; a later process finds
// the lock taken, passes its command line and working folder over the socket and ends. Both
// sides check that the peer runs as the same user. Not thread-safe; used on the main thread.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "runtime/result.h"

namespace quillet::shell {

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

  // The listening socket, for the event loop to watch.
  int listen_fd() const { return m_listen; }
  // Accepts one waiting connection and reads its handover; nothing when the peer is another
  // user or sent nothing readable.
  std::optional<Handover> accept_one();

 private:
  SingleInstance(int lock, int listen, std::filesystem::path socket)
      : m_lock(lock), m_listen(listen), m_socket(std::move(socket)) {}

  int m_lock;
  int m_listen;
  std::filesystem::path m_socket;
};

}  // namespace quillet::shell
