#pragma once

// Records every warning box instead of showing it; returns at once, as if OK was clicked.

#include <mutex>
#include <string>
#include <vector>

#include "platform/message_box.h"

namespace quillet::platform::fake {

class RecordingMessageBox final : public MessageBox {
 public:
  struct Shown {
    std::string caption;
    std::string text;
  };

  void show_warning(std::string_view caption, std::string_view text) override {
    std::lock_guard lock(m_mutex);
    m_shown.push_back({std::string(caption), std::string(text)});
  }

  std::vector<Shown> shown() const {
    std::lock_guard lock(m_mutex);
    return m_shown;
  }

 private:
  mutable std::mutex m_mutex;
  std::vector<Shown> m_shown;
};

}  // namespace quillet::platform::fake
