/*
 * Keeps the updater's state behind one mutex and tells the main window about each change. The
 * setters hand a small change to publish, which applies it under the lock, raises the revision and
 * sends the copy after unlocking. The public snapshot goes to the window, while the pending update
 * and the package stay inside and decide which phase a failure falls back to. A separate atomic
 * slot admits one operation at a time; the setters do not check it, so callers must hold the
 * permit themselves. Failures become short codes for the window, with the full text going to the
 * diagnostics.
 */
#include "updater/updater_state.h"

#include <nlohmann/json.hpp>

#include "runtime/diagnostics.h"
#include "shell/app.h"

namespace quillet::updater {

nlohmann::ordered_json snapshot_json(const UpdaterSnapshot& s) {
  // An empty optional becomes null, so every key is present in each message.
  auto opt = [](const auto& v) { return v ? nlohmann::json(*v) : nlohmann::json(nullptr); };
  return nlohmann::ordered_json{{"revision", s.revision},
                                {"currentVersion", s.current_version},
                                {"phase", s.phase},
                                {"version", opt(s.version)},
                                {"notes", opt(s.notes)},
                                {"checkedAt", opt(s.checked_at)},
                                {"downloadedBytes", s.downloaded_bytes},
                                {"totalBytes", opt(s.total_bytes)},
                                {"error", opt(s.error)}};
}

std::string classify_update_error(const UpdaterFailure& failure) {
  diagnostic("업데이트 실패: " + failure.message);
  switch (failure.kind) {
    case UpdaterFailureKind::kVersion:
    case UpdaterFailureKind::kManifestFormat:
    case UpdaterFailureKind::kReleaseStatus:
    case UpdaterFailureKind::kHttpBody:
      return "manifest";
    case UpdaterFailureKind::kHttpTimeout:
      return "timeout";
    case UpdaterFailureKind::kHttp:
    case UpdaterFailureKind::kDownloadStatus:
      return "network";
    case UpdaterFailureKind::kPlatform:
      return "platform";
    case UpdaterFailureKind::kSignature:
      return "signature";
    case UpdaterFailureKind::kOther:
      // Leaves the switch for the common "failed" below. Having no default label lets a compiler
      // warn when a new kind is not handled.
      break;
  }
  return "failed";
}

// The kind chosen here decides the later code: a body failure ends as "manifest" in
// classify_update_error, a timeout as "timeout" and the rest as "network".
UpdaterFailure http_failure(const platform::HttpError& error) {
  switch (error.kind) {
    case platform::HttpFailure::kTimeout:
      return {UpdaterFailureKind::kHttpTimeout, "http request timed out: " + error.message};
    case platform::HttpFailure::kBody:
      return {UpdaterFailureKind::kHttpBody, "error decoding response body: " + error.message};
    default:
      return {UpdaterFailureKind::kHttp, "http request failed: " + error.message};
  }
}

UpdaterState::UpdaterState(std::string current_version, bool packaged, const Clock& clock)
    : m_clock(clock) {
  m_public.current_version = std::move(current_version);
  m_public.phase = packaged ? "store" : "idle";
}

// The caller must already hold m_mutex. It is not recursive, so locking here again would deadlock.
UpdaterSnapshot UpdaterState::copy_locked() const { return m_public; }

Outcome<UpdaterSnapshot> UpdaterState::update_state_for_window(std::string_view label) const {
  if (label != kMainLabel) return std::unexpected("forbidden");
  return snapshot();
}

Outcome<UpdaterSnapshot> UpdaterState::snapshot() const {
  std::lock_guard lock(m_mutex);
  if (m_poisoned) return std::unexpected("internal");
  return copy_locked();
}

OperationPermit UpdaterState::try_begin_operation() {
  bool expected = false;
  // The exchange succeeds for one caller at a time; a loser gets an empty permit at once. The
  // permit keeps a pointer to m_slot, so this state must outlive it.
  if (!m_slot.compare_exchange_strong(expected, true)) return OperationPermit();
  return OperationPermit(&m_slot);
}

Outcome<std::optional<UpdateDescription>> UpdaterState::pending_update() const {
  std::lock_guard lock(m_mutex);
  if (m_poisoned) return std::unexpected("internal");
  return m_pending;
}

Outcome<Package> UpdaterState::downloaded_package() const {
  std::lock_guard lock(m_mutex);
  if (m_poisoned) return std::unexpected("internal");
  // Copies the shared pointer, not the bytes. The caller's package stays alive even if a setter
  // drops m_package meanwhile; the pointer is null when nothing is downloaded.
  return m_package;
}

void UpdaterState::poison() {
  std::lock_guard lock(m_mutex);
  // Nothing in this class clears the flag, so the state answers "internal" from here on.
  m_poisoned = true;
}

// `change` runs with the mutex held, so it must stay short and must not call a method that locks.
// A poisoned state returns before it runs, leaving the revision as it was.
template <class F>
Outcome<UpdaterSnapshot> UpdaterState::publish(shell::Events& events, F&& change) {
  UpdaterSnapshot copy;
  {
    std::lock_guard lock(m_mutex);
    if (m_poisoned) return std::unexpected("internal");
    change();
    m_public.revision += 1;
    copy = copy_locked();
  }
  try {
    // Sent outside the lock, so a receiver that asks for the snapshot cannot deadlock. Two threads
    // may therefore send in either order; the revision tells which state is newer.
    events.emit_to(kMainLabel, kUpdaterChanged, snapshot_json(copy));
  } catch (const std::exception& e) {
    // A failed send is only logged: the change stands and the caller still gets the new snapshot.
    diagnostic(std::string("업데이트 상태 전달 실패: ") + e.what());
  }
  return copy;
}

Outcome<UpdaterSnapshot> UpdaterState::publish_update_checking(shell::Events& events) {
  // Version, notes, pending update and package are kept, so a failed check can return to the phase
  // they support.
  return publish(events, [&] {
    m_public.phase = "checking";
    m_public.error.reset();
  });
}

Outcome<UpdaterSnapshot> UpdaterState::publish_update_check(
    shell::Events& events, std::optional<UpdateDescription> update) {
  // A clock before 1970 leaves the check time unknown.
  const auto now = m_clock.now_epoch_ms();
  // Leaves the error field alone; publish_update_checking is the step that clears it.
  return publish(events, [&] {
    // The package belonged to the earlier check's update and must not be offered under the new
    // description.
    m_package.reset();
    m_public.version = update ? std::optional(update->version) : std::nullopt;
    m_public.notes = update ? update->notes : std::nullopt;
    m_public.phase = update ? "available" : "upToDate";
    m_public.checked_at =
        now && *now >= 0 ? std::optional<uint64_t>(static_cast<uint64_t>(*now)) : std::nullopt;
    m_public.downloaded_bytes = 0;
    m_public.total_bytes.reset();
    // Moved last because the lines above still read `update`.
    m_pending = std::move(update);
  });
}

Outcome<UpdaterSnapshot> UpdaterState::publish_update_check_failure(shell::Events& events,
                                                                    std::string code) {
  return publish(events, [&] {
    // The phase is worked out from what is still held: a package gives "ready", an update without
    // a package "available", neither "idle".
    m_public.phase = m_package ? "ready" : !m_pending ? "idle" : "available";
    m_public.error = std::move(code);
  });
}

Outcome<UpdaterSnapshot> UpdaterState::publish_update_downloading(shell::Events& events) {
  return publish(events, [&] {
    // The old package goes before the new download starts, so a failure cannot leave it behind.
    // m_pending stays, which allows another try.
    m_package.reset();
    m_public.phase = "downloading";
    m_public.error.reset();
    m_public.downloaded_bytes = 0;
    m_public.total_bytes.reset();
  });
}

Outcome<UpdaterSnapshot> UpdaterState::publish_update_progress(shell::Events& events,
                                                               uint64_t received,
                                                               std::optional<uint64_t> total) {
  return publish(events, [&] {
    m_public.downloaded_bytes = received;
    m_public.total_bytes = total;
  });
}

Outcome<UpdaterSnapshot> UpdaterState::publish_update_ready(
    shell::Events& events, std::expected<Package, UpdaterFailure> outcome) {
  // Classified before the lock: it writes a diagnostic.
  std::optional<std::string> code;
  if (!outcome) code = classify_update_error(outcome.error());
  return publish(events, [&] {
    if (outcome) {
      m_package = *outcome;
      // The final count comes from the package itself, not from the last progress report, which
      // may have been lower.
      m_public.downloaded_bytes = m_package ? m_package->size() : 0;
      m_public.phase = "ready";
    } else {
      // The pending update is kept, so the download can be started again.
      m_public.phase = "available";
      m_public.error = code;
    }
  });
}

Outcome<UpdaterSnapshot> UpdaterState::publish_update_preparing(shell::Events& events) {
  return publish(events, [&] {
    m_public.phase = "preparing";
    m_public.error.reset();
  });
}

Outcome<UpdaterSnapshot> UpdaterState::publish_update_installing(shell::Events& events) {
  return publish(events, [&] { m_public.phase = "installing"; });
}

Outcome<UpdaterSnapshot> UpdaterState::publish_update_install_failure(
    shell::Events& events, std::optional<std::string> code) {
  return publish(events, [&] {
    // By default the package survives a failed installation and can be tried again. An absent code
    // clears the error field.
    m_public.phase = "ready";
    // Must be read before the next line moves `code` away.
    const bool stale = code && *code == "stale";
    m_public.error = std::move(code);
    if (stale) {
      // A stale update is forgotten together with its package, so a new check is needed before
      // anything can be offered. The "stale" error stays visible beside the "idle" phase.
      m_package.reset();
      m_pending.reset();
      m_public.version.reset();
      m_public.notes.reset();
      m_public.phase = "idle";
    }
  });
}

}  // namespace quillet::updater
