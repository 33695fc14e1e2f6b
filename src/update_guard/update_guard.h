#pragma once

// The update guard: a readers-writer lock over no data plus the current update preparation.
// Every writing operation holds a read share while it works; installation takes the write side,
// so it waits for running writes and then shuts new ones out. While a preparation is registered,
// writes are refused with "updatePreparing", except a memo write that carries the preparation's
// request id from a registered window that has not answered yet.
//
// Thread-safe. The preparation mutex is held only for short sections, never across a wait, and
// no other lock is taken under it. The guard is always taken before any other lock.

#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "runtime/rw_lock.h"
#include "runtime/task.h"

namespace quillet::shell {
class App;
}

namespace quillet::update_guard {

inline constexpr const char* kUpdatePreparing = "updatePreparing";
inline constexpr const char* kInternal = "internal";
inline constexpr const char* kForbidden = "forbidden";
inline constexpr const char* kBusy = "busy";
inline constexpr const char* kStale = "stale";
inline constexpr const char* kWindowsChanged = "windowsChanged";
inline constexpr const char* kSave = "save";

// A read share of the update lock; dropping it gives the share back.
using WriteShare = rt::AsyncRwLock::Guard;

template <class T = void>
using Outcome = std::expected<T, std::string>;

enum class PreparationAck { kPending, kSaved, kFailed };

struct UpdatePreparation {
  uint64_t request_id = 0;
  std::unordered_map<std::string, PreparationAck> acknowledgements;
};

// The credential a memo write passes during a preparation.
struct UpdateWriteToken {
  uint64_t request_id = 0;
  std::string label;
};

class UpdateGuard {
 public:
  UpdateGuard() : m_lock(std::make_shared<rt::AsyncRwLock>(rt::AsyncRwLock::kDefaultMaxReaders)) {}

  rt::AsyncRwLock& lock() { return *m_lock; }

  // The write rule: true when a write with this token must be refused now.
  Outcome<bool> is_update_preparing(const std::optional<UpdateWriteToken>& token) const;

  Outcome<> begin_update_preparation(uint64_t request_id, const std::vector<std::string>& labels);
  Outcome<> acknowledge_preparation(uint64_t request_id, std::string_view label, bool saved);
  // true: all saved; false: some pending; else "stale", "windowsChanged", "save" or "internal".
  Outcome<bool> check_preparation_acks(const std::vector<std::string>& open_labels) const;
  void clear_update_preparation();
  Outcome<std::optional<uint64_t>> update_preparation_snapshot() const;
  // The registered labels whose answer is not "saved" (failed or pending); empty when there is
  // no preparation or the mutex is poisoned.
  std::vector<std::string> unsaved_preparation_labels() const;

  // What a critical section that failed half-way leaves behind: every operation but clear then
  // answers "internal", so writes are refused rather than allowed.
  void poison() {
    std::lock_guard lock(m_mutex);
    m_poisoned = true;
  }

 private:
  std::shared_ptr<rt::AsyncRwLock> m_lock;
  mutable std::mutex m_mutex;
  std::optional<UpdatePreparation> m_preparation;
  bool m_poisoned = false;
};

// Test–wait–test: refuses at once when the rule refuses, else waits (without limit) for a read
// share and applies the rule again, giving the share back when it now refuses.
rt::Task<Outcome<WriteShare>> acquire_update_guard(std::shared_ptr<UpdateGuard> guard,
                                                   std::optional<UpdateWriteToken> token);

// The guard of every writing command and background writer (no token).
rt::Task<Outcome<WriteShare>> guard_database_write(shell::App& app);

// The guard of the two memo writes. With a request id, only the memo's own window
// ("memo-" + memo id) may write; others get "forbidden" before the guard is consulted.
rt::Task<Outcome<WriteShare>> guard_memo_write(shell::App& app, std::optional<uint64_t> request_id,
                                               std::string label, std::string memo_id);

}  // namespace quillet::update_guard
