/*
 * Decides by a file lock which process stays and which passes its arguments on. The winner of
 * claim() binds a Unix socket and holds lock and socket for the object's life; the loser connects,
 * sends one line of JSON and waits for a line back. start_listening() receives on a thread that
 * polls the socket and a pipe, and the destructor writes to that pipe to end it.
 */
#include "shell/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>
#include <thread>

#include "json/decode.h"

namespace quillet::shell {

namespace fs = std::filesystem;

namespace {

constexpr int kIoTimeoutMs = 2000;
// Clients are read one after another: eight ahead at up to kHandoverDeadline (500 ms) each take 4
// s to read, within these 10 s.
constexpr std::chrono::milliseconds kAnswerDeadline{10'000};

std::string os_error(std::string_view what) {
  return std::string(what) + ": " + std::strerror(errno);
}

Result<> ensure_private_dir(const fs::path& dir) {
  std::error_code ec;
  // The error is dropped here because mkdir then fails and reports it.
  fs::create_directories(dir.parent_path(), ec);
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
    return fail(os_error("cannot create " + dir.string()));
  struct stat st {};
  // lstat does not follow a symbolic link, so a link planted under this name fails the folder test
  // below.
  if (::lstat(dir.c_str(), &st) != 0) return fail(os_error("cannot read " + dir.string()));
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
    return fail(dir.string() + " is not a folder of this user");
  // Mode 0755 & 077 leaves 055, so the folder is narrowed; 0700 leaves 0 and is kept.
  if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0)
    return fail(os_error("cannot restrict " + dir.string()));
  return {};
}

bool peer_is_us(int fd) {
  struct ucred cred {};
  socklen_t len = sizeof cred;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == ::getuid();
}

Result<sockaddr_un> address_of(const fs::path& socket) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string s = socket.string();
  // The path must leave room for its terminating zero, which the copy below includes.
  if (s.size() >= sizeof addr.sun_path) return fail("socket path too long: " + s);
  std::memcpy(addr.sun_path, s.c_str(), s.size() + 1);
  return addr;
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    pollfd p{fd, POLLOUT, 0};
    if (::poll(&p, 1, kIoTimeoutMs) <= 0) return false;
    // MSG_NOSIGNAL turns a peer that has gone into an error return; otherwise SIGPIPE would by
    // default end the process.
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Reads up to a newline (or the peer's end), at most `limit` bytes, all of it within `deadline`.
std::optional<std::string> read_line(int fd, std::chrono::milliseconds deadline, size_t limit) {
  using Steady = std::chrono::steady_clock;
  const auto end = Steady::now() + deadline;
  std::string out;
  char buf[4096];
  while (out.size() <= limit) {
    // Rounded up, so 0.4 ms left still polls for 1 ms instead of counting as expired.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Steady::now()).count();
    if (left <= 0) return std::nullopt;
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return std::nullopt;
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) return out;
    out.append(buf, static_cast<size_t>(n));
    if (auto nl = out.find('\n'); nl != std::string::npos) {
      // One recv can overshoot the limit: with a limit of 64, a first chunk of 100 bytes may hold
      // its newline at 80.
      if (nl > limit) return std::nullopt;
      return out.substr(0, nl);
    }
  }
  return std::nullopt;
}

Result<> hand_over(const fs::path& socket, const Handover& mine) {
  const sockaddr_un addr = TRY(address_of(socket));
  // The running copy may still be starting: its socket appears shortly after its lock.
  for (int attempt = 0; attempt < 40; ++attempt) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return fail(os_error("socket"));
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) {
      if (!peer_is_us(fd)) {
        ::close(fd);
        return fail("the running instance belongs to another user");
      }
      // Unindented dump escapes newlines inside strings, so the one added marks the end. Arguments
      // need not be UTF-8; the replace handler substitutes bad bytes where dump would otherwise
      // throw.
      const nlohmann::json msg{{"arguments", mine.arguments}, {"workingDir", mine.working_dir}};
      const bool sent =
          write_all(fd, msg.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n");
      // The running copy reads one client at a time: others may be ahead of this one.
      const auto ack = sent ? read_line(fd, kAnswerDeadline, 64) : std::nullopt;
      ::close(fd);
      if (!ack) return fail("the running instance did not answer");
      return {};
    }
    ::close(fd);
    // Forty tries 50 ms apart wait about 2 s in all, each on a fresh socket.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return fail("cannot reach the running instance");
}

}  // namespace

fs::path SingleInstance::default_dir(std::string_view identifier) {
  if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run && *run == '/')
    return fs::path(run) / identifier;
  fs::path cache;
  if (const char* c = std::getenv("XDG_CACHE_HOME"); c && *c == '/') {
    cache = c;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    cache = fs::path(home) / ".cache";
  } else {
    cache = "/tmp";
  }
  // The user id keeps users apart where the folder falls back to the shared /tmp.
  return cache / (std::string(identifier) + "-run-" + std::to_string(::getuid()));
}

Result<SingleInstance::Claim> SingleInstance::claim(const fs::path& dir, const Handover& mine) {
  TRY(ensure_private_dir(dir));
  const fs::path lock_path = dir / "instance.lock";
  const fs::path socket_path = dir / "instance.sock";
  // A flock lasts while any copy of the descriptor is open, so without O_CLOEXEC a program started
  // from here could keep it after this process ends.
  const int lock = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock < 0) return fail(os_error("cannot open " + lock_path.string()));
  // The kernel drops the lock when its holder dies, so a crash leaves only the socket file. That
  // file would make bind fail, and it may be removed only under the lock, or a running copy would
  // lose its socket.
  if (::flock(lock, LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    ::close(lock);
    if (err != EWOULDBLOCK)
      return fail("cannot lock " + lock_path.string() + ": " + std::strerror(err));
    TRY(hand_over(socket_path, mine));
    return Claim(HandedOver{});
  }
  ::unlink(socket_path.c_str());
  const sockaddr_un addr = TRY(address_of(socket_path));
  const int listen_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (listen_fd < 0 ||
      ::bind(listen_fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listen_fd, 8) != 0) {
    // The message is built before the closes, which may change errno.
    const std::string why = os_error("cannot listen on " + socket_path.string());
    if (listen_fd >= 0) ::close(listen_fd);
    ::close(lock);
    return fail(why);
  }
  return Claim(std::unique_ptr<SingleInstance>(new SingleInstance(lock, listen_fd, socket_path)));
}

// The reader uses the listening socket and this object, so it is joined before anything is closed.
// The join waits for a hand-over or callback in progress.
SingleInstance::~SingleInstance() {
  if (m_reader.joinable()) {
    const char stop = 1;
    while (::write(m_wake[1], &stop, 1) < 0 && errno == EINTR) {
    }
    m_reader.join();
  }
  // The lock goes last: released before the unlink, it would let a new process bind its socket and
  // then have it deleted here.
  for (int fd : m_wake) {
    if (fd >= 0) ::close(fd);
  }
  ::close(m_listen);
  ::unlink(m_socket.c_str());
  ::close(m_lock);
}

std::optional<Handover> SingleInstance::accept_one() {
  const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::optional<Handover> out;
  if (peer_is_us(fd)) {
    if (auto line = read_line(fd, kHandoverDeadline, kMaxHandoverBytes);
        line && json::json_depth_within(*line)) {
      // With exceptions off, bad JSON gives a discarded value, which is_object() turns down.
      const auto msg = nlohmann::json::parse(*line, nullptr, false);
      if (msg.is_object()) {
        Handover h;
        if (auto a = msg.find("arguments"); a != msg.end() && a->is_array()) {
          for (const auto& v : *a) {
            if (v.is_string()) h.arguments.push_back(v.get<std::string>());
          }
        }
        if (auto w = msg.find("workingDir"); w != msg.end() && w->is_string())
          h.working_dir = w->get<std::string>();
        out = std::move(h);
        // Sent before the caller acts on the hand-over, so it confirms receipt only.
        write_all(fd, "ok\n");
      }
    }
  }
  ::close(fd);
  return out;
}

Result<> SingleInstance::start_listening(std::function<void(Handover)> on_handover) {
  if (m_reader.joinable()) return fail("the hand-over reader runs already");
  if (::pipe2(m_wake, O_CLOEXEC) != 0) return fail(os_error("cannot start the hand-over reader"));
  // The callback runs between accepts, so a slow one delays the next client. It must not destroy
  // this object, as the thread would then join itself.
  m_reader = std::thread([this, on_handover = std::move(on_handover)] {
    for (;;) {
      pollfd p[2] = {{m_wake[0], POLLIN, 0}, {m_listen, POLLIN, 0}};
      if (::poll(p, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      // Stop is looked at first, so connections still waiting at shutdown are not read.
      if (p[0].revents != 0) return;
      if ((p[1].revents & POLLIN) == 0) continue;
      if (auto handover = accept_one()) on_handover(std::move(*handover));
    }
  });
  return {};
}

}  // namespace quillet::shell
