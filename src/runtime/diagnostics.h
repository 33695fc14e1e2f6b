#pragma once

// One-line diagnostics of background tasks and start-up steps. They go to standard error by
// default; tests install a recording sink. Callable from any thread.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quillet {

using DiagnosticSink = std::function<void(std::string_view line)>;

// Writes one line (a newline is added) through the current sink.
void diagnostic(std::string_view line);

// Replaces the sink; an empty function restores standard error. Returns the previous sink.
DiagnosticSink set_diagnostic_sink(DiagnosticSink sink);

// Records every line while alive and restores the previous sink when destroyed.
class RecordedDiagnostics {
 public:
  RecordedDiagnostics();
  ~RecordedDiagnostics();
  RecordedDiagnostics(const RecordedDiagnostics&) = delete;
  RecordedDiagnostics& operator=(const RecordedDiagnostics&) = delete;

  std::vector<std::string> lines() const;
  bool contains(std::string_view fragment) const;

 private:
  struct State;
  std::unique_ptr<State> m_state;
  DiagnosticSink m_previous;
};

}  // namespace quillet
