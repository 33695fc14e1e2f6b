/*
 * Appends strings and integers to the writer's single buffer. A string is first checked as UTF-8:
 * a well-formed one is copied in runs with escapes between them, while an ill-formed one comes
 * back from the library already quoted and goes in through `raw`. Commas and colons between values
 * are left to the caller.
 */
#include "json/text.h"

#include <charconv>

#include "json/build.h"

namespace quillet::json {
namespace {

// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool is_utf8(std::string_view text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    const unsigned char c = s[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t len = 0;
    // Bounds of the second byte alone, narrowed by some lead bytes: ED A0 80, a surrogate, fails
    // because A0 is above 9F.
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    } else {
      return false;
    }
    // The length test comes first, so a sequence cut off at the end is refused before its missing
    // bytes are read.
    if (n - i < len || s[i + 1] < lo || s[i + 1] > hi) return false;
    for (size_t k = 2; k < len; ++k) {
      if (s[i + k] < 0x80 || s[i + k] > 0xBF) return false;
    }
    i += len;
  }
  return true;
}

}  // namespace

TextWriter& TextWriter::string(std::string_view text) {
  // Ill-formed bytes (never in a text that came through the JSON reader) are rare enough to leave
  // to the library's own replacement rules.
  if (!is_utf8(text)) return raw(compact_text(Ordered(std::string(text))));
  static constexpr char kHex[] = "0123456789abcdef";
  m_text.reserve(m_text.size() + text.size() + 2);
  m_text.push_back('"');
  // Start of the bytes not yet copied; they are flushed before each escape and once after the
  // loop.
  size_t run = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    m_text.append(text, run, i - run);
    run = i + 1;
    switch (c) {
      case '"':
        m_text.append("\\\"");
        break;
      case '\\':
        m_text.append("\\\\");
        break;
      case '\b':
        m_text.append("\\b");
        break;
      case '\f':
        m_text.append("\\f");
        break;
      case '\n':
        m_text.append("\\n");
        break;
      case '\r':
        m_text.append("\\r");
        break;
      case '\t':
        m_text.append("\\t");
        break;
      default: {
        const char escaped[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
        m_text.append(escaped, sizeof escaped);
      }
    }
  }
  m_text.append(text, run);
  m_text.push_back('"');
  return *this;
}

TextWriter& TextWriter::integer(int64_t value) {
  // The longest value, -9223372036854775808, takes 20 characters, so the conversion cannot run out
  // of room.
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  m_text.append(digits, end);
  return *this;
}

}  // namespace quillet::json
