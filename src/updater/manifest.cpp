/*
 * Turns the text of a release manifest into an update offer, an empty answer or a typed failure,
 * and holds the checks for timestamps and URLs. Reading goes from strict JSON through the text
 * fields to the package URL and signature, and the version comparison comes last, so a malformed
 * manifest fails even when it offers nothing newer. The signature is passed on as text and is not
 * checked here. url_origin builds on url_scheme; neither takes part in reading the manifest. No
 * state is shared between calls.
 */
#include "updater/manifest.h"

#include <cctype>

#include "json/decode.h"
#include "updater/semver.h"

namespace quillet::updater {
namespace {

UpdaterFailure format_error(std::string message) {
  return {UpdaterFailureKind::kManifestFormat, "release manifest: " + std::move(message)};
}

// The length test comes first, so callers may probe an offset past the end and get false.
bool digits(std::string_view s, size_t at, size_t n) {
  if (at + n > s.size()) return false;
  for (size_t i = at; i < at + n; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
  }
  return true;
}

// Has no checks of its own: digits() must have accepted the same range first. The callers pass
// two-digit fields, so the int cannot overflow.
int number(std::string_view s, size_t at, size_t n) {
  int v = 0;
  for (size_t i = at; i < at + n; ++i) v = v * 10 + (s[i] - '0');
  return v;
}

}  // namespace

// The fixed part is matched by position. The size test sits early in the || chain so that the
// later direct indexing stays in range; 20 is the 19 characters up to the seconds plus at least a
// one-letter zone.
bool is_rfc3339(std::string_view s) {
  // YYYY-MM-DDTHH:MM:SS[.frac](Z|+HH:MM|-HH:MM)
  if (!digits(s, 0, 4) || s.size() < 20 || s[4] != '-' || !digits(s, 5, 2) || s[7] != '-' ||
      !digits(s, 8, 2) || (s[10] != 'T' && s[10] != 't' && s[10] != ' ') || !digits(s, 11, 2) ||
      s[13] != ':' || !digits(s, 14, 2) || s[16] != ':' || !digits(s, 17, 2)) {
    return false;
  }
  const int month = number(s, 5, 2), day = number(s, 8, 2), hour = number(s, 11, 2),
            minute = number(s, 14, 2), second = number(s, 17, 2);
  // Each field is checked alone, without the month's length. A second of 60 is accepted because
  // RFC 3339 allows leap seconds.
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) {
    return false;
  }
  size_t i = 19;
  if (i < s.size() && s[i] == '.') {
    ++i;
    const size_t start = i;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
    // A dot needs at least one digit after it, so "12:00:00.Z" is refused.
    if (i == start) return false;
  }
  if (i < s.size() && (s[i] == 'Z' || s[i] == 'z')) return i + 1 == s.size();
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    // The offset is six characters, so "+09:00" at i = 19 needs a total size of 25. Testing the
    // size first keeps s[i + 3] in range and refuses trailing text.
    return i + 6 == s.size() && digits(s, i + 1, 2) && s[i + 3] == ':' && digits(s, i + 4, 2) &&
           number(s, i + 1, 2) <= 23 && number(s, i + 4, 2) <= 59;
  }
  return false;
}

std::optional<std::string> url_scheme(std::string_view url) {
  const auto sep = url.find("://");
  if (sep == std::string_view::npos || sep == 0) return std::nullopt;
  // url[0] exists because sep is above zero here. The loop below would also accept a digit or a
  // sign in first place, hence the separate letter test.
  if (!std::isalpha(static_cast<unsigned char>(url[0]))) return std::nullopt;
  for (size_t i = 0; i < sep; ++i) {
    const char c = url[i];
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') {
      return std::nullopt;
    }
  }
  return std::string(url.substr(0, sep));
}

std::optional<std::string> url_origin(std::string_view url) {
  auto scheme = url_scheme(url);
  if (!scheme) return std::nullopt;
  const std::string_view rest = url.substr(scheme->size() + 3);
  const auto end = rest.find_first_of("/?#");
  // Without a path, query or fragment, end is npos and substr takes the whole rest.
  const std::string_view authority = rest.substr(0, end);
  if (authority.empty()) return std::nullopt;
  for (char c : authority) {
    // The cast keeps bytes from 0x80 up from comparing as negative where char is signed; without
    // it they would be refused along with the control characters and the space.
    if (static_cast<unsigned char>(c) <= ' ' || c == '\\') return std::nullopt;
  }
  return *scheme + "://" + std::string(authority);
}

std::expected<std::optional<UpdateDescription>, UpdaterFailure> read_release_manifest(
    std::string_view body, std::string_view current_version, const std::vector<std::string>& keys) {
  auto parsed = json::parse_strict(body);
  if (!parsed) return std::unexpected(format_error(parsed.error().message));
  const json::Json& m = *parsed;
  if (!m.is_object()) return std::unexpected(format_error("not an object"));

  // Has three outcomes: a failure, an empty optional for an absent optional key, or the string. A
  // key that is present must hold a string even when it is optional, so `"notes": null` fails.
  auto text = [&](const json::Json& obj, const char* key,
                  bool required) -> std::expected<std::optional<std::string>, UpdaterFailure> {
    auto it = obj.find(key);
    if (it == obj.end()) {
      if (required) return std::unexpected(format_error(std::string("missing `") + key + "`"));
      return std::optional<std::string>{};
    }
    if (!it->is_string())
      return std::unexpected(format_error(std::string("`") + key + "` is not a string"));
    return std::optional<std::string>(it->get<std::string>());
  };

  auto version = text(m, "version", true);
  if (!version) return std::unexpected(version.error());
  auto notes = text(m, "notes", false);
  if (!notes) return std::unexpected(notes.error());
  auto pub_date = text(m, "pub_date", false);
  if (!pub_date) return std::unexpected(pub_date.error());
  // The first * opens the expected and the second the optional, so an absent date skips the check.
  if (*pub_date && !is_rfc3339(**pub_date))
    return std::unexpected(format_error("`pub_date` is not RFC 3339"));

  std::string url;
  std::string signature;
  // The mere presence of `platforms` picks the branch: a top-level `url` and `signature` are then
  // ignored, even when no platform entry fits.
  if (auto platforms = m.find("platforms"); platforms != m.end()) {
    if (!platforms->is_object())
      return std::unexpected(format_error("`platforms` is not an object"));
    // Only this build's keys are read, in order; an entry without both a URL and a signature
    // passes to the next key.
    bool found = false;
    for (const auto& key : keys) {
      auto entry = platforms->find(key);
      if (entry == platforms->end() || !entry->is_object()) continue;
      auto u = entry->find("url");
      auto s = entry->find("signature");
      if (u == entry->end() || !u->is_string() || s == entry->end() || !s->is_string()) continue;
      url = u->get<std::string>();
      signature = s->get<std::string>();
      found = true;
      break;
    }
    if (!found) {
      std::string names;
      for (const auto& k : keys) names += (names.empty() ? "" : ", ") + k;
      return std::unexpected(
          UpdaterFailure{UpdaterFailureKind::kPlatform,
                         "the release has no entry for this platform (" + names + ")"});
    }
  } else {
    auto u = text(m, "url", true);
    if (!u) return std::unexpected(u.error());
    auto s = text(m, "signature", true);
    if (!s) return std::unexpected(s.error());
    // The double dereference holds because a required key gives either a failure, handled above,
    // or a string.
    url = **u;
    signature = **s;
  }

  // Versions are parsed after the platform lookup, so a manifest with both problems reports
  // kPlatform or kManifestFormat rather than kVersion.
  auto offered = parse_semver(**version);
  if (!offered)
    return std::unexpected(UpdaterFailure{UpdaterFailureKind::kVersion, offered.error().message});
  auto running = parse_semver(current_version);
  if (!running)
    return std::unexpected(UpdaterFailure{UpdaterFailureKind::kVersion, running.error().message});
  // An equal or older version is a success with an empty optional. Build metadata does not count:
  // "1.2.0+b" offered to a running "1.2.0+a" compares equal and gives no update.
  if (compare_semver(*offered, *running) <= 0) return std::optional<UpdateDescription>{};

  // headers and timeout keep their defaults, since the manifest does not supply them.
  UpdateDescription d;
  d.version = **version;
  d.pub_date = *pub_date;
  d.notes = *notes;
  d.url = std::move(url);
  d.signature = std::move(signature);
  return std::optional<UpdateDescription>(std::move(d));
}

}  // namespace quillet::updater
