/*
 * Parses semantic versions and orders them by precedence. parse_semver cuts the text from the
 * right, first the build metadata, then the pre-release, and what remains must be three numbers.
 * compare_semver relies on the parser having refused leading zeros, so a SemVer filled by hand
 * must keep that rule too.
 */
#include "updater/semver.h"

#include <algorithm>
#include <charconv>

namespace quillet::updater {
namespace {

bool is_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

// `s` is the part to read and `text` the whole version, used in the message. A value too large for
// 64 bits fails through from_chars instead of wrapping.
Result<uint64_t> numeric(std::string_view s, std::string_view text) {
  if (!is_digits(s) || (s.size() > 1 && s[0] == '0')) {
    return fail("not a semantic version: " + std::string(text));
  }
  uint64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) {
    return fail("not a semantic version: " + std::string(text));
  }
  return v;
}

// Empty parts are kept, so "1..2" gives three parts and an empty text gives one. The callers
// depend on this to refuse doubled or trailing dots.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  size_t start = 0;
  for (;;) {
    const auto pos = s.find(sep, start);
    out.push_back(s.substr(start, pos - start));
    if (pos == std::string_view::npos) return out;
    start = pos + 1;
  }
}

}  // namespace

Result<SemVer> parse_semver(std::string_view text) {
  SemVer v;
  std::string_view rest = text;
  // The build goes first because it may contain hyphens: in "1.0.0+a-b" the hyphen must not start
  // a pre-release.
  if (const auto plus = rest.find('+'); plus != std::string_view::npos) {
    const auto build = rest.substr(plus + 1);
    for (auto part : split(build, '.')) {
      if (!is_identifier(part)) return fail("not a semantic version: " + std::string(text));
    }
    v.build = std::string(build);
    rest = rest.substr(0, plus);
  }
  // The first hyphen starts the pre-release and later ones belong to it, so "1.0.0-x-y" has the
  // single identifier "x-y".
  if (const auto dash = rest.find('-'); dash != std::string_view::npos) {
    for (auto part : split(rest.substr(dash + 1), '.')) {
      if (!is_identifier(part) || (is_digits(part) && part.size() > 1 && part[0] == '0')) {
        return fail("not a semantic version: " + std::string(text));
      }
      v.pre.emplace_back(part);
    }
    rest = rest.substr(0, dash);
  }
  const auto core = split(rest, '.');
  if (core.size() != 3) return fail("not a semantic version: " + std::string(text));
  v.major = TRY(numeric(core[0], text));
  v.minor = TRY(numeric(core[1], text));
  v.patch = TRY(numeric(core[2], text));
  return v;
}

std::strong_ordering compare_semver(const SemVer& a, const SemVer& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  // false orders below true, so the side with an empty list is the greater one; two empty lists
  // are equal.
  if (a.pre.empty() || b.pre.empty()) {
    // A release outranks any of its pre-releases.
    return a.pre.empty() <=> b.pre.empty();
  }
  const size_t n = std::min(a.pre.size(), b.pre.size());
  for (size_t i = 0; i < n; ++i) {
    const bool an = is_digits(a.pre[i]);
    const bool bn = is_digits(b.pre[i]);
    if (an && bn) {
      // Without leading zeros the longer number is the larger, and equal lengths compare as text.
      // "9" sorts before "10" by length, and numbers of any size work without overflow.
      if (a.pre[i].size() != b.pre[i].size()) return a.pre[i].size() <=> b.pre[i].size();
      if (auto c = a.pre[i] <=> b.pre[i]; c != 0) return c;
    } else if (an != bn) {
      return an ? std::strong_ordering::less : std::strong_ordering::greater;
    } else if (auto c = a.pre[i] <=> b.pre[i]; c != 0) {
      return c;
    }
  }
  // With an equal common part the shorter list is lower: "alpha" comes before "alpha.1".
  return a.pre.size() <=> b.pre.size();
}

}  // namespace quillet::updater
