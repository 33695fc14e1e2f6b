#pragma once

// Records every box instead of showing it.

#include <mutex>
#include <string>
#include <vector>

#include "platform/message_box.h"

namespace quillet::platform::fake {

struct ShownBox {
  std::string caption;
  std::string text;
};

class FakeMessageBox final : public MessageBox {
 public:
  void show_warning(std::string_view caption, std::string_view text) override {
    std::lock_guard lock(m_mutex);
    m_shown.push_back({std::string(caption), std::string(text)});
  }
  std::vector<ShownBox> shown() const {
    std::lock_guard lock(m_mutex);
    return m_shown;
  }

 private:
  mutable std::mutex m_mutex;
  std::vector<ShownBox> m_shown;
};

}  // namespace quillet::platform::fake
