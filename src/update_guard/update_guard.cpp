/*
 * Decides whether a write may go ahead while an update is being prepared, and tracks which windows
 * have answered. A preparation begins with all its labels pending, collects one answer per label,
 * is checked against the open windows and is finally cleared. Writers pass through
 * acquire_update_guard, which combines that decision with a read share of the lock. The mutex
 * covers the preparation and the poison flag, and is released before a coroutine waits.
 */
#include "update_guard/update_guard.h"

#include <set>

#include "shell/app.h"
#include "shell/shared_state.h"

namespace quillet::update_guard {

Outcome<bool> UpdateGuard::is_update_preparing(const std::optional<UpdateWriteToken>& token) const {
  std::lock_guard lock(m_mutex);
  if (m_poisoned) return std::unexpected(kInternal);
  if (!m_preparation) return token.has_value();  // a token is valid only during its preparation
  // A write without a token, or with the id of another preparation, is refused.
  if (!token || token->request_id != m_preparation->request_id) return true;
  auto it = m_preparation->acknowledgements.find(token->label);
  // Only a pending window may still write; once it has answered, or if its label was never
  // registered, its token is refused.
  return it == m_preparation->acknowledgements.end() || it->second != PreparationAck::kPending;
}

Outcome<> UpdateGuard::begin_update_preparation(uint64_t request_id,
                                                const std::vector<std::string>& labels) {
  std::lock_guard lock(m_mutex);
  if (m_poisoned) return std::unexpected(kInternal);
  if (m_preparation) return std::unexpected(kBusy);
  try {
    // Built in a local first, so m_preparation is not set until every label is in. Repeated labels
    // collapse into one entry.
    UpdatePreparation preparation{request_id, {}};
    for (const auto& label : labels)
      preparation.acknowledgements.emplace(label, PreparationAck::kPending);
    m_preparation = std::move(preparation);
  } catch (...) {
    m_poisoned = true;
    return std::unexpected(kInternal);
  }
  return {};
}

Outcome<> UpdateGuard::acknowledge_preparation(uint64_t request_id, std::string_view label,
                                               bool saved) {
  std::lock_guard lock(m_mutex);
  if (m_poisoned) return std::unexpected(kInternal);
  // An answer that arrives after its preparation was cleared or replaced must not count towards
  // the current one.
  if (!m_preparation || m_preparation->request_id != request_id) return std::unexpected(kStale);
  auto it = m_preparation->acknowledgements.find(std::string(label));
  if (it == m_preparation->acknowledgements.end()) return std::unexpected(kStale);
  // An entry moves once; a second answer keeps the first.
  if (it->second == PreparationAck::kPending) {
    it->second = saved ? PreparationAck::kSaved : PreparationAck::kFailed;
  }
  return {};
}

Outcome<bool> UpdateGuard::check_preparation_acks(
    const std::vector<std::string>& open_labels) const {
  std::lock_guard lock(m_mutex);
  if (m_poisoned) return std::unexpected(kInternal);
  if (!m_preparation) return std::unexpected(kStale);
  const auto& acks = m_preparation->acknowledgements;
  // For distinct open labels, equal sizes plus the lookup of each one prove that both sets are the
  // same. A window opened or closed since the beginning therefore gives "windowsChanged".
  if (open_labels.size() != acks.size()) return std::unexpected(kWindowsChanged);
  for (const auto& label : open_labels) {
    if (!acks.contains(label)) return std::unexpected(kWindowsChanged);
  }
  bool all_saved = true;
  for (const auto& [_, ack] : acks) {
    // A failure wins over pending entries wherever it comes in the map, so the loop does not stop
    // at the first pending one. With no labels on either side the answer is true.
    if (ack == PreparationAck::kFailed) return std::unexpected(kSave);
    if (ack == PreparationAck::kPending) all_saved = false;
  }
  return all_saved;
}

// Takes no request id, so it drops whichever preparation is current. Tokens of that preparation
// are refused from then on.
void UpdateGuard::clear_update_preparation() {
  std::lock_guard lock(m_mutex);
  if (m_poisoned) return;
  m_preparation.reset();
}

Outcome<std::optional<uint64_t>> UpdateGuard::update_preparation_snapshot() const {
  std::lock_guard lock(m_mutex);
  if (m_poisoned) return std::unexpected(kInternal);
  if (!m_preparation) return std::optional<uint64_t>{};
  return std::optional<uint64_t>(m_preparation->request_id);
}

std::vector<std::string> UpdateGuard::unsaved_preparation_labels() const {
  std::lock_guard lock(m_mutex);
  std::vector<std::string> out;
  // Because a poisoned guard also gives an empty list, an empty result does not prove that every
  // window saved.
  if (m_poisoned || !m_preparation) return out;
  for (const auto& [label, ack] : m_preparation->acknowledgements) {
    if (ack != PreparationAck::kSaved) out.push_back(label);
  }
  return out;
}

// Both parameters are taken by value, so the coroutine owns them, and the guard stays alive,
// across the wait.
rt::Task<Outcome<WriteShare>> acquire_update_guard(std::shared_ptr<UpdateGuard> guard,
                                                   std::optional<UpdateWriteToken> token) {
  auto refused = guard->is_update_preparing(token);
  if (!refused) co_return std::unexpected(refused.error());
  if (*refused) co_return std::unexpected(kUpdatePreparing);

  WriteShare share = co_await guard->lock().read();

  // A preparation may have begun, or the window answered, while we waited.
  refused = guard->is_update_preparing(token);
  // Leaving here destroys the local share, so a refused writer does not hold up the write side.
  if (!refused) co_return std::unexpected(refused.error());
  if (*refused) co_return std::unexpected(kUpdatePreparing);
  co_return std::move(share);
}

rt::Task<Outcome<WriteShare>> guard_database_write(shell::App& app) {
  auto guard = app.state().get<UpdateGuard>();
  // Without a registered guard the write is refused, not let through unguarded.
  if (!guard) co_return std::unexpected(kInternal);
  co_return co_await acquire_update_guard(std::move(guard), std::nullopt);
}

rt::Task<Outcome<WriteShare>> guard_memo_write(shell::App& app, std::optional<uint64_t> request_id,
                                               std::string label, std::string memo_id) {
  std::optional<UpdateWriteToken> token;
  if (request_id) {
    // For memo id 7 only the label "memo-7" passes. Without a request id the label is not looked
    // at, and the write follows the same rule as any other.
    if (label != "memo-" + memo_id) co_return std::unexpected(kForbidden);
    // A token whose preparation has already ended is refused, even though the same write without a
    // request id would then be allowed.
    token = UpdateWriteToken{*request_id, std::move(label)};
  }
  auto guard = app.state().get<UpdateGuard>();
  if (!guard) co_return std::unexpected(kInternal);
  co_return co_await acquire_update_guard(std::move(guard), std::move(token));
}

}  // namespace quillet::update_guard
