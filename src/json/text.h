#pragma once

// Writing JSON text straight from records, for answers too long to build as a tree first: the
// bytes are the ones `compact_text` would write for the same values (compact, keys in the order
// they are written, non-ASCII as is, bytes that are not UTF-8 replaced).

#include <cstdint>
#include <string>
#include <string_view>

namespace quillet::json {

class TextWriter {
 public:
  explicit TextWriter(size_t reserve = 0) { m_text.reserve(reserve); }

  // Punctuation and keys as the caller spells them: `raw("{\"id\":")`.
  TextWriter& raw(std::string_view text) {
    m_text.append(text);
    return *this;
  }
  TextWriter& string(std::string_view text);
  TextWriter& integer(int64_t value);
  TextWriter& boolean(bool value) { return raw(value ? "true" : "false"); }
  TextWriter& null() { return raw("null"); }

  size_t size() const { return m_text.size(); }
  std::string take() { return std::move(m_text); }

 private:
  std::string m_text;
};

}  // namespace quillet::json
