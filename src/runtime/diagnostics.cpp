/*
 * Sends each line to one process-wide sink, or to standard error while none is set. A single mutex
 * guards both the swap and the call, so lines never interleave and a replaced sink is no longer
 * running once the swap returns.
 */
#include "runtime/diagnostics.h"

#include <cstdio>
#include <mutex>

namespace quillet {
namespace {

std::mutex g_sink_mutex;
DiagnosticSink g_sink;

}  // namespace

void diagnostic(std::string_view line) {
  std::lock_guard lock(g_sink_mutex);
  if (g_sink) {
    // Runs with the mutex held: a sink must not call back into `diagnostic` or
    // `set_diagnostic_sink`.
    g_sink(line);
    return;
  }
  std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
  std::fflush(stderr);
}

DiagnosticSink set_diagnostic_sink(DiagnosticSink sink) {
  std::lock_guard lock(g_sink_mutex);
  auto previous = std::move(g_sink);
  g_sink = std::move(sink);
  return previous;
}

struct RecordedDiagnostics::State {
  mutable std::mutex mutex;
  std::vector<std::string> lines;
};

RecordedDiagnostics::RecordedDiagnostics() : m_state(std::make_unique<State>()) {
  m_previous = set_diagnostic_sink([state = m_state.get()](std::string_view line) {
    std::lock_guard lock(state->mutex);
    state->lines.emplace_back(line);
  });
}

// Uninstalls the sink before `m_state`, to which it holds a raw pointer, is freed. Nested
// recorders must end in reverse order.
RecordedDiagnostics::~RecordedDiagnostics() { set_diagnostic_sink(std::move(m_previous)); }

std::vector<std::string> RecordedDiagnostics::lines() const {
  std::lock_guard lock(m_state->mutex);
  return m_state->lines;
}

bool RecordedDiagnostics::contains(std::string_view fragment) const {
  std::lock_guard lock(m_state->mutex);
  for (const auto& line : m_state->lines) {
    if (line.find(fragment) != std::string::npos) return true;
  }
  return false;
}

}  // namespace quillet
