/*
 * Walks UTF-8 text one sequence at a time to trim it, count its characters and look for control
 * characters. All three public functions step through decode_at, so they agree on where a
 * character ends. A malformed sequence advances by one byte, which keeps each loop moving towards
 * the end of the text.
 */
#include "timer/text_rules.h"

#include <cstdint>

namespace quillet::timer {
namespace {

struct Decoded {
  char32_t code_point = 0;
  size_t length = 1;
  bool valid = false;
};

// One UTF-8 sequence at the start of `text`; a malformed one is one invalid byte.
Decoded decode_at(std::string_view text) {
  // Reads the first byte unchecked, so callers must pass non-empty text.
  const auto lead = static_cast<unsigned char>(text[0]);
  if (lead < 0x80) return {lead, 1, true};
  size_t length = 0;
  char32_t value = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2;
    value = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    value = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    value = lead & 0x07;
  } else {
    return {};
  }
  if (text.size() < length) return {};
  for (size_t i = 1; i < length; ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if ((byte & 0xC0) != 0x80) return {};
    value = (value << 6) | (byte & 0x3F);
  }
  // Indexed by length, the smallest value that needs that many bytes. The bytes C0 80 decode to 0,
  // below 0x80, so this overlong form is refused along with surrogates and values past 0x10FFFF.
  static constexpr char32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
  if (value < kMinimum[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    return {};
  }
  return {value, length, true};
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Length of the White_Space sequence ending at `end` (UTF-8 continuation bytes walked back).
size_t trailing_space(std::string_view text) {
  size_t end = text.size();
  while (end > 0) {
    size_t start = end - 1;
    while (start > 0 && end - start < 4 &&
           (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
      --start;
    }
    const auto d = decode_at(text.substr(start, end - start));
    // The length test stops at a space followed by a stray continuation byte: for 20 80 the walk
    // back reaches 20, but decoding uses one byte of the two.
    if (!d.valid || d.length != end - start || !is_white_space(d.code_point)) break;
    end = start;
  }
  return text.size() - end;
}

}  // namespace

std::string_view trim_white_space(std::string_view text) {
  while (!text.empty()) {
    const auto d = decode_at(text);
    if (!d.valid || !is_white_space(d.code_point)) break;
    text.remove_prefix(d.length);
  }
  text.remove_suffix(trailing_space(text));
  return text;
}

size_t count_characters(std::string_view text) {
  size_t count = 0;
  while (!text.empty()) {
    text.remove_prefix(decode_at(text).length);
    ++count;
  }
  return count;
}

bool has_control_characters(std::string_view text, LineBreaks line_breaks) {
  while (!text.empty()) {
    const Decoded d = decode_at(text);
    text.remove_prefix(d.length);
    // A bare byte 85 is malformed and passes, while C2 85 decodes to U+0085 and is reported.
    if (!d.valid) continue;
    const char32_t c = d.code_point;
    if (c == '\t') continue;
    if ((c == '\n' || c == '\r') && line_breaks == LineBreaks::kAllowed) continue;
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
  }
  return false;
}

}  // namespace quillet::timer
