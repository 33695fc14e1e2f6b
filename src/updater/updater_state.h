#pragma once

// What the native side knows about updates: the running version, what the last check found,
// the download's progress, the verified package and the last failure. Every change goes through
// a setter, which raises the revision by one, copies the public part into an `UpdaterSnapshot`
// and sends it to the dashboard ("main") as "updater:changed" after the mutex is released.
//
// Thread-safe: one plain mutex held only while fields are copied or assigned. `poison()` stands
// for a critical section that failed half-way; everything but the operation slot then answers
// "internal".

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

#include "platform/http.h"
#include "runtime/clock.h"

namespace quillet::shell {
class Events;
}

namespace quillet::updater {

template <class T = void>
using Outcome = std::expected<T, std::string>;

inline constexpr const char* kUpdaterChanged = "updater:changed";
inline constexpr const char* kMainLabel = "main";

// What a successful check found, and the request settings the download starts from.
struct UpdateDescription {
  std::string version;
  std::optional<std::string> pub_date;
  std::optional<std::string> notes;
  std::string url;
  std::string signature;
  std::vector<platform::HttpHeader> headers;
  std::chrono::milliseconds timeout{15'000};
};

using Package = std::shared_ptr<const std::string>;

struct UpdaterSnapshot {
  uint64_t revision = 0;
  std::string current_version;
  std::string phase;
  std::optional<std::string> version;
  std::optional<std::string> notes;
  std::optional<uint64_t> checked_at;
  uint64_t downloaded_bytes = 0;
  std::optional<uint64_t> total_bytes;
  std::optional<std::string> error;

  friend bool operator==(const UpdaterSnapshot&, const UpdaterSnapshot&) = default;
};

// The JSON form, keys in their fixed order.
nlohmann::ordered_json snapshot_json(const UpdaterSnapshot& snapshot);

// Kinds of failure reported by the updater service, for `classify_update_error`.
enum class UpdaterFailureKind {
  kVersion,         // a version text that is not a semantic version
  kManifestFormat,  // the release manifest does not fit the format
  kReleaseStatus,   // the manifest request answered a non-success status
  kHttpTimeout,     // the HTTP client timed out
  kHttpBody,        // the HTTP client failed while decoding the body
  kHttp,            // any other HTTP client failure
  kPlatform,        // no entry for this platform
  kDownloadStatus,  // the download answered a failure status
  kSignature,       // the signature does not verify or cannot be decoded
  kOther,           // files, URLs, system, installer, shell
};

struct UpdaterFailure {
  UpdaterFailureKind kind = UpdaterFailureKind::kOther;
  std::string message;
};

// Writes "업데이트 실패: " + the failure's text, then answers its error code.
std::string classify_update_error(const UpdaterFailure& failure);

// An HTTP client failure as an updater failure.
UpdaterFailure http_failure(const platform::HttpError& error);

class UpdaterState;

// The one permit of the operation slot; given back when dropped.
class OperationPermit {
 public:
  OperationPermit() = default;
  explicit OperationPermit(std::atomic<bool>* slot) : m_slot(slot) {}
  OperationPermit(OperationPermit&& o) noexcept : m_slot(std::exchange(o.m_slot, nullptr)) {}
  OperationPermit& operator=(OperationPermit&& o) noexcept {
    if (this != &o) {
      release();
      m_slot = std::exchange(o.m_slot, nullptr);
    }
    return *this;
  }
  ~OperationPermit() { release(); }
  void release() {
    if (m_slot != nullptr) std::exchange(m_slot, nullptr)->store(false);
  }
  explicit operator bool() const { return m_slot != nullptr; }

 private:
  std::atomic<bool>* m_slot = nullptr;
};

class UpdaterState {
 public:
  // `packaged`: the Store copy, whose phase stays "store".
  UpdaterState(std::string current_version, bool packaged,
               const Clock& clock = SystemClock::instance());

  // The snapshot for a window: "forbidden" unless `label` is exactly "main".
  Outcome<UpdaterSnapshot> update_state_for_window(std::string_view label) const;
  Outcome<UpdaterSnapshot> snapshot() const;

  // The permit when no check, download or installation runs; else nothing. Never waits.
  OperationPermit try_begin_operation();

  // Copies for the download and the installation, taken under the lock.
  Outcome<std::optional<UpdateDescription>> pending_update() const;
  Outcome<Package> downloaded_package() const;

  // The setters. Each answers the new snapshot, or "internal" (nothing changed, nothing sent).
  Outcome<UpdaterSnapshot> publish_update_checking(shell::Events& events);
  Outcome<UpdaterSnapshot> publish_update_check(shell::Events& events,
                                                std::optional<UpdateDescription> update);
  Outcome<UpdaterSnapshot> publish_update_check_failure(shell::Events& events, std::string code);
  Outcome<UpdaterSnapshot> publish_update_downloading(shell::Events& events);
  Outcome<UpdaterSnapshot> publish_update_progress(shell::Events& events, uint64_t received,
                                                   std::optional<uint64_t> total);
  Outcome<UpdaterSnapshot> publish_update_ready(shell::Events& events,
                                                std::expected<Package, UpdaterFailure> outcome);
  Outcome<UpdaterSnapshot> publish_update_preparing(shell::Events& events);
  Outcome<UpdaterSnapshot> publish_update_installing(shell::Events& events);
  Outcome<UpdaterSnapshot> publish_update_install_failure(shell::Events& events,
                                                          std::optional<std::string> code);

  void poison();

 private:
  template <class F>
  Outcome<UpdaterSnapshot> publish(shell::Events& events, F&& change);
  UpdaterSnapshot copy_locked() const;

  const Clock& m_clock;
  mutable std::mutex m_mutex;
  bool m_poisoned = false;
  UpdaterSnapshot m_public;
  std::optional<UpdateDescription> m_pending;
  Package m_package;
  std::atomic<bool> m_slot{false};
};

}  // namespace quillet::updater
