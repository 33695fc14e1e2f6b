#pragma once

// The coordinated exit. Quitting (the tray's "quit" or `request_app_exit`) starts one task that
// asks the open memo windows and the calendar to save ("app:prepare-exit" / "...-result"), waits
// at most 5 s for their answers, saves the window state and the focus stage, checkpoints usage
// analytics, closes the database pool and ends the process with status 0. A window that fails or
// stays silent, or a failed save, cancels the exit: the failing windows are brought forward and
// the program keeps running.
//
// Exit and update installation share the request counter and the busy flag, so their request
// ids form one increasing sequence and the two exclude each other.
//
// Ending from outside (SIGTERM at logout or shutdown, SIGINT, SIGHUP, logind's
// PrepareForShutdown) is a session end: the session kills the program soon whatever it answers,
// so nothing may cancel it. A window that vetoes or stays silent is asked again every 0.5 s, and
// 5 s after the session end began the program ends with what was saved; a failed save is only
// reported. A session end that comes during a Quit turns that exit into one. A second request
// while an exit runs ends the process at once, keeping the saves already made.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "json/decode.h"
#include "runtime/clock.h"
#include "runtime/task.h"

namespace quillet::shell {
class App;
}

namespace quillet::app {

inline constexpr std::chrono::milliseconds kExitAnswerDeadline{5000};
inline constexpr std::chrono::milliseconds kExitPollInterval{100};
// A session end asks vetoing windows again this often, and ends this long after it began.
inline constexpr std::chrono::milliseconds kSessionEndRetryInterval{500};
inline constexpr std::chrono::milliseconds kSessionEndDeadline{5000};
// Size, position, maximised, decorations and full screen; never visibility.
inline constexpr uint32_t kExitWindowStateFlags = 0x37;

// The running stage as the exit reads it from `focus_runtime`.
struct FocusRuntimeRow {
  std::string status;
  std::optional<int64_t> deadline_epoch_ms;
};

// The database work of the exit, over the main pool. Each answers the error text on failure.
class ExitServices {
 public:
  virtual ~ExitServices() = default;
  virtual const Clock& clock() const = 0;
  virtual rt::Task<std::expected<std::optional<FocusRuntimeRow>, std::string>>
  read_focus_runtime() = 0;
  virtual rt::Task<std::expected<void, std::string>> pause_focus_runtime(int64_t now_epoch_ms) = 0;
  virtual rt::Task<std::expected<void, std::string>> complete_focus_stage(int64_t now_epoch_ms) = 0;
  // At most 2 s in all; a failure or time-out is answered as an error text.
  virtual rt::Task<std::expected<void, std::string>> checkpoint_usage() = 0;
  // Stops handing out connections and waits until every connection is back and closed.
  virtual rt::Task<void> close_database() = 0;
};

class ExitCoordinator {
 public:
  explicit ExitCoordinator(std::shared_ptr<ExitServices> services)
      : m_services(std::move(services)) {}

  // Sets the busy flag; false when it was already set (an exit or an installation runs).
  bool try_claim() { return !m_in_progress.exchange(true); }
  // Clears the busy flag (a cancelled exit, a failed installation) and any pending request to
  // end from outside: the next one starts a new exit.
  void release() {
    m_termination_requested.store(false);
    m_in_progress.store(false);
  }
  // Notes a request to end from outside, on the main thread (the only writer), with the instant
  // by which the exit must end; true when one was noted already and not released.
  bool note_termination_request(SteadyTime deadline) {
    if (m_termination_requested.load()) return true;
    m_session_deadline.store(deadline.time_since_epoch().count());
    m_termination_requested.store(true);
    return false;
  }
  // Whether the running exit is a session end, and by when it must end.
  bool session_end() const { return m_termination_requested.load(); }
  SteadyTime session_deadline() const {
    return SteadyTime(SteadyTime::duration(m_session_deadline.load()));
  }
  // Set when a second request ended the program during an exit: the exit's work is still in
  // flight, so the process must not be torn down under it.
  void mark_forced() { m_forced.store(true); }
  bool forced() const { return m_forced.load(); }
  bool in_progress() const { return m_in_progress.load(); }
  // The next request id (the first is 1).
  uint64_t next_request_id() { return m_request_counter.fetch_add(1) + 1; }

  ExitServices& services() { return *m_services; }

 private:
  std::atomic<uint64_t> m_request_counter{0};
  std::atomic<bool> m_in_progress{false};
  std::atomic<bool> m_termination_requested{false};
  std::atomic<SteadyTime::rep> m_session_deadline{0};
  std::atomic<bool> m_forced{false};
  std::shared_ptr<ExitServices> m_services;
};

// The payload of "app:prepare-exit-result".
struct ExitSaveResult {
  uint64_t request_id = 0;
  std::string label;
  bool saved = false;
  // Why a window could not save (keys typed before the ask that never reached it, a refusal).
  std::optional<std::string> reason;

  static json::Decoded<ExitSaveResult> decode(json::RecordReader& reader);
};

json::Decoded<ExitSaveResult> parse_exit_save_response(const nlohmann::json& payload);

// The wait for the windows' answers, as a function of the time it is given.
class ExitWait {
 public:
  ExitWait(uint64_t request_id, std::set<std::string> waited, SteadyTime deadline)
      : m_request_id(request_id), m_waited(std::move(waited)), m_deadline(deadline) {}

  // Drops the labels that have no window any more: a window that closed is not a failure.
  void keep_open(const std::vector<std::string>& open_labels);
  // How long to wait for the next answer, or nothing when the wait is over (every window
  // answered or closed, or the deadline passed: the silent ones then count as failed).
  std::optional<SteadyTime::duration> next_wait(SteadyTime now);
  // Counts an answer of this request from a window still waited for.
  void on_answer(const ExitSaveResult& answer);
  // A window waited for still takes the keys typed before it was asked: the wait goes on for
  // another answer deadline from `now`, but never past `cap` (a session end's own bound).
  void on_progress(const std::string& label, SteadyTime now, std::optional<SteadyTime> cap);
  // A Quit that became a session end keeps the session's bound.
  void cap_deadline(SteadyTime cap) { m_deadline = std::min(m_deadline, cap); }
  void on_channel_closed();

  const std::set<std::string>& waited() const { return m_waited; }
  const std::vector<std::string>& failed() const { return m_failed; }
  // The reasons the failed windows gave, as "label: reason".
  const std::vector<std::string>& reasons() const { return m_reasons; }

 private:
  void fail_all_waited();

  uint64_t m_request_id;
  std::set<std::string> m_waited;
  std::vector<std::string> m_failed;
  std::vector<std::string> m_reasons;
  SteadyTime m_deadline;
};

// The labels of open windows that hold work to save: "memo-…" and "calendar".
std::set<std::string> list_exit_save_windows(const std::vector<std::string>& labels);

// Starts an exit unless one (or an installation) runs; never waits for it.
void request_app_exit(shell::App& app);
void request_app_exit_from_tray(shell::App& app);
// A request to end from outside, on the main thread. The first starts a session end, or turns
// the exit already running into one (an installation running meanwhile goes on); a second one
// ends the process at once. Before setup there is nothing to save: it ends at once.
void request_app_termination(shell::App& app);

// The task itself (exposed for tests).
rt::Task<void> run_exit_coordinator(shell::App& app, std::shared_ptr<ExitCoordinator> coordinator,
                                    uint64_t request_id);

// The focus step of the exit: a running stage past its deadline is completed, any other running
// stage paused; nothing else is touched.
rt::Task<std::expected<void, std::string>> save_focus_at_exit(ExitServices& services);

}  // namespace quillet::app
