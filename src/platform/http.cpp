/*
 * Pure helpers for an HTTP exchange: finding a response header, reading a body length and
 * recognising an https URL, with no state kept between calls.
 */
#include "platform/http.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace quillet::platform {
namespace {

bool iequals(std::string_view a, std::string_view b) {
  // The casts matter because `tolower` is undefined for a negative `char`.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

std::optional<std::string> HttpResponse::header(std::string_view name) const {
  for (const auto& h : headers) {
    if (iequals(h.name, name)) return h.value;
  }
  return std::nullopt;
}

std::optional<uint64_t> parse_content_length(std::optional<std::string_view> value) {
  if (!value) return std::nullopt;
  std::string_view v = *value;
  // One sign is dropped: "+12" reads as 12, while "++12" fails the digit test.
  if (v.starts_with('+')) v.remove_prefix(1);
  if (v.empty()) return std::nullopt;
  for (char c : v) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  uint64_t n = 0;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
  // Digits alone can still overflow: 18446744073709551616 is an unknown length, not a wrapped one.
  if (ec != std::errc() || end != v.data() + v.size()) return std::nullopt;
  return n;
}

bool is_https_url(std::string_view url) {
  constexpr std::string_view kPrefix = "https://";
  return url.size() > kPrefix.size() && iequals(url.substr(0, kPrefix.size()), kPrefix);
}

}  // namespace quillet::platform
