/*
 * Applies the calendar's text rules directly to UTF-8 bytes. Trimming decodes code points from
 * both ends with one forward decoder, counting looks at lead bytes only, and lowercasing tries an
 * ASCII shortcut before it turns to ICU. No function reports an error: malformed bytes are stepped
 * over one at a time when trimming, and lowercasing hands the text back unchanged when ICU fails.
 * The one state kept between calls is a case map per thread.
 */
#include "models/calendar/text.h"

#include <unicode/ucasemap.h>
#include <unicode/utypes.h>

#include "runtime/handle.h"

namespace quillet::calendar {
namespace {

// Decodes the code point that starts at `i` and advances past it. Malformed bytes count as one
// code point each so that a scan always moves forward.
char32_t decode_forward(std::string_view s, size_t& i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  size_t len = b0 < 0x80           ? 1
               : (b0 >> 5) == 0x6  ? 2
               : (b0 >> 4) == 0xE  ? 3
               : (b0 >> 3) == 0x1E ? 4
                                   : 1;
  // A sequence cut off by the end of the text is read as a lone byte, which keeps the loop below
  // inside the view: E3 80 gives 0xE3 and advances by one.
  if (i + len > s.size()) len = 1;
  char32_t c = len == 1 ? b0 : len == 2 ? (b0 & 0x1F) : len == 3 ? (b0 & 0x0F) : (b0 & 0x07);
  for (size_t k = 1; k < len; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  i += len;
  return c;
}

bool is_continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

}  // namespace

bool is_white_space(char32_t c) {
  switch (c) {
    case 0x0009:
    case 0x000A:
    case 0x000B:
    case 0x000C:
    case 0x000D:
    case 0x0020:
    case 0x0085:
    case 0x00A0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

std::string_view trim_white_space(std::string_view text) {
  size_t begin = 0;
  while (begin < text.size()) {
    size_t next = begin;
    if (!is_white_space(decode_forward(text, next))) break;
    begin = next;
  }
  size_t end = text.size();
  while (end > begin) {
    size_t start = end - 1;
    while (start > begin && is_continuation(text[start])) --start;
    size_t probe = start;
    // The decoded character must end exactly at `end`. In "a", space, 80 the step back lands on
    // the space, which ends one byte early, so the stray byte stops the trim and all three bytes
    // stay.
    if (!is_white_space(decode_forward(text, probe)) || probe != end) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

size_t code_point_count(std::string_view text) {
  size_t count = 0;
  for (char byte : text) count += is_continuation(byte) ? 0 : 1;
  return count;
}

std::string to_lower(std::string_view text) {
  // ASCII needs no tables; most titles and searches are ASCII.
  bool ascii = true;
  for (char byte : text) {
    if (static_cast<unsigned char>(byte) >= 0x80) {
      ascii = false;
      break;
    }
  }
  std::string out(text);
  if (ascii) {
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
  }

  // The root locale ("") gives the locale-independent mapping; ICU applies the final-sigma
  // context itself.
  UErrorCode status = U_ZERO_ERROR;
  // Opened on a thread's first non-ASCII text and then reused; if that open fails, later calls on
  // the thread return their text unchanged too.
  thread_local const Handle<UCaseMap, ucasemap_close> map(ucasemap_open("", 0, &status));
  if (!map) return out;
  out.resize(text.size() * 3 + 16);
  for (int attempt = 0; attempt < 2; ++attempt) {
    status = U_ZERO_ERROR;
    const int32_t written =
        ucasemap_utf8ToLower(map.get(), out.data(), static_cast<int32_t>(out.size()), text.data(),
                             static_cast<int32_t>(text.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      // On overflow ICU returns the full length it needs, so the second attempt fits. An exact fit
      // leaves no room for a terminator, which ICU reports as a warning that U_FAILURE ignores.
      out.resize(static_cast<size_t>(written));
      continue;
    }
    if (U_FAILURE(status)) return std::string(text);
    out.resize(static_cast<size_t>(written));
    return out;
  }
  return std::string(text);
}

}  // namespace quillet::calendar
