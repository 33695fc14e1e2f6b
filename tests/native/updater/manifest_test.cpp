/*
 * Checks version ordering, the choice of a release entry from a JSON manifest, and two URL
 * helpers, mostly through tables of literal inputs and expected answers. The manifest rows pass a
 * body, the installed version 1.0.0 and an ordered key list to read_release_manifest. Its answer
 * has two layers: an error with a failure kind, or a success that may still hold no update. The
 * same key list is compared with platform_keys on x86_64, which ties the lookup rows to the keys
 * such a build produces.
 */
#include "updater/manifest.h"

#include <gtest/gtest.h>

#include "updater/semver.h"
#include "updater/service.h"

namespace quillet::updater {
namespace {

// Numeric pre-release identifiers compare as numbers, so beta.2 sorts before beta.11, and they
// rank below textual ones, so alpha.1 sorts before alpha.beta. Build metadata after the plus takes
// no part, hence the expected 0 in the last row.
TEST(SemVer, PrecedenceFollowsTheRules) {
  const struct {
    const char* a;
    const char* b;
    int order;
  } kCases[] = {
      {"1.0.0", "1.0.1", -1},
      {"1.10.0", "1.9.0", 1},
      {"1.0.0-alpha", "1.0.0", -1},
      {"1.0.0-alpha.1", "1.0.0-alpha.beta", -1},
      {"1.0.0-beta.2", "1.0.0-beta.11", -1},
      {"1.0.0-rc.1", "1.0.0-beta.9", 1},
      {"1.0.0-alpha", "1.0.0-alpha.1", -1},
      {"1.0.0+build.1", "1.0.0+build.2", 0},
  };
  for (const auto& c : kCases) {
    auto a = parse_semver(c.a).value();
    auto b = parse_semver(c.b).value();
    const auto cmp = compare_semver(a, b);
    // The comparison result is tested only against 0 and folded to -1, 0 or 1 so that it can be
    // matched with the order column.
    const int got = cmp < 0 ? -1 : cmp > 0 ? 1 : 0;
    EXPECT_EQ(got, c.order) << c.a << " vs " << c.b;
  }
  // Leading zeros are refused both in the core (01.0.0) and in a numeric pre-release identifier
  // (1.0.0-01). A separator with nothing after it and a leading v fail as well.
  for (const char* bad : {"1.0", "01.0.0", "1.0.0-", "1.0.0-01", "v1.0.0", "1.0.0+", "1..0"}) {
    EXPECT_FALSE(parse_semver(bad)) << bad;
  }
}

// The order is the lookup order: when both entries are usable the three-part key wins, even where
// the JSON lists the two-part entry first. An incomplete entry under the first key falls through
// to the second.
const std::vector<std::string> kKeys = {"linux-x86_64-user", "linux-x86_64"};

TEST(ReleaseManifest, ReadsTheEntryOfThisPlatform) {
  const struct {
    const char* name;
    const char* body;
    // Empty means the read must succeed; only then does url say whether an update is expected.
    std::optional<UpdaterFailureKind> failure;
    const char* url;  // of the update, or null for none
  } kCases[] = {
      {"three-part key first",
       R"({"version":"1.1.0","platforms":{"linux-x86_64":{"url":"https://a/2","signature":"s"},)"
       R"("linux-x86_64-user":{"url":"https://a/3","signature":"s"}}})",
       std::nullopt, "https://a/3"},
      {"two-part key only",
       R"({"version":"1.1.0","platforms":{"linux-x86_64":{"url":"https://a/2","signature":"s"}}})",
       std::nullopt, "https://a/2"},
      {"neither key",
       R"({"version":"1.1.0","platforms":{"windows-x86_64":{"url":"https://a","signature":"s"}}})",
       UpdaterFailureKind::kPlatform, nullptr},
      {"top-level url", R"({"version":"2.0.0","url":"https://a/top","signature":"s","notes":"n"})",
       std::nullopt, "https://a/top"},
      {"equal version", R"({"version":"1.0.0","url":"https://a","signature":"s"})", std::nullopt,
       nullptr},
      {"older version", R"({"version":"0.9.0","url":"https://a","signature":"s"})", std::nullopt,
       nullptr},
      {"not semver", R"({"version":"1.1","url":"https://a","signature":"s"})",
       UpdaterFailureKind::kVersion, nullptr},
      {"bad pub_date",
       R"({"version":"1.1.0","pub_date":"yesterday","url":"https://a","signature":"s"})",
       UpdaterFailureKind::kManifestFormat, nullptr},
      {"good pub_date",
       R"({"version":"1.1.0","pub_date":"2026-12-01T10:00:00.5+09:00","url":"https://a","signature":"s"})",
       std::nullopt, "https://a"},
      {"not json", "<html>", UpdaterFailureKind::kManifestFormat, nullptr},
      {"entry without signature",
       R"({"version":"1.1.0","platforms":{"linux-x86_64":{"url":"https://a"}}})",
       UpdaterFailureKind::kPlatform, nullptr},
      {"incomplete first key, complete second",
       R"({"version":"1.1.0","platforms":{"linux-x86_64-user":{"url":"https://a/3"},)"
       R"("linux-x86_64":{"url":"https://a/2","signature":"s"}}})",
       std::nullopt, "https://a/2"},
      {"other platforms are never read",
       R"({"version":"1.1.0","platforms":{"windows-x86_64":{"url":7},"darwin":[],)"
       R"("linux-x86_64":{"url":"https://a/2","signature":"s"}}})",
       std::nullopt, "https://a/2"},
      {"entries that are no entry",
       R"({"version":"1.1.0","platforms":{"linux-x86_64-user":"x","linux-x86_64":)"
       R"({"url":"https://a/2","signature":null}}})",
       UpdaterFailureKind::kPlatform, nullptr},
      {"platforms not an object", R"({"version":"1.1.0","platforms":[]})",
       UpdaterFailureKind::kManifestFormat, nullptr},
  };
  for (const auto& c : kCases) {
    auto r = read_release_manifest(c.body, "1.0.0", kKeys);
    if (c.failure) {
      ASSERT_FALSE(r) << c.name;
      EXPECT_EQ(r.error().kind, *c.failure) << c.name;
      continue;
    }
    // The message is evaluated only when the assertion fails, which matters because error() may
    // not be called on a successful result.
    ASSERT_TRUE(r) << c.name << ": " << r.error().message;
    if (c.url == nullptr) {
      // The outer result is a success here; the inner value is empty because the offered version,
      // 1.0.0 or 0.9.0, is not newer than the installed 1.0.0.
      EXPECT_FALSE(*r) << c.name;
    } else {
      ASSERT_TRUE(*r) << c.name;
      EXPECT_EQ((*r)->url, c.url) << c.name;
    }
  }
}

// On other architectures the body compiles to nothing and the test passes.
TEST(ReleaseManifest, PlatformKeysNameThisSystem) {
#if defined(__x86_64__)
  EXPECT_EQ(platform_keys(), kKeys);
#endif
}

// An origin keeps an explicit port and drops path and query, and a URL with an empty host has
// none. The scheme comes back in the case it was written in, so callers that compare it must allow
// for HTTPS.
TEST(Urls, OriginAndScheme) {
  EXPECT_EQ(url_origin("https://example.com:8443/x/y?q"), "https://example.com:8443");
  EXPECT_EQ(url_origin("https://example.com"), "https://example.com");
  EXPECT_FALSE(url_origin("not a url"));
  EXPECT_FALSE(url_origin("https:///path"));
  EXPECT_EQ(url_scheme("HTTPS://a"), "HTTPS");
}

}  // namespace
}  // namespace quillet::updater
