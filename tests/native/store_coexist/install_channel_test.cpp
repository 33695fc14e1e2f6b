/*
 * Checks how the app tells its two editions, setup program and Store package, apart. Fakes come
 * first, so that each result code can be dictated; the last test then runs the real Linux
 * platform. The package query yields the packaged flag, that flag decides whether the Store
 * package is looked up, and the process snapshot shows which edition is running. An unexpected
 * result code reads as not packaged, not installed or not running.
 */
#include "store_coexist/install_channel.h"

#include <gtest/gtest.h>

#include "platform/fake/package_identity.h"
#include "platform/fake/process_snapshot.h"
#include "platform/process_snapshot.h"

namespace quillet::store_coexist {
namespace {

using platform::kAppModelErrorNoPackage;
using platform::kErrorInsufficientBuffer;
using platform::kErrorSuccess;

TEST(PackagedFlag, ComputedOnceFromTheResultCode) {
  const struct {
    // A too-small buffer still proves that a package name exists, so it counts as packaged just
    // like success; no-package and 87 do not.
    uint32_t result;
    bool packaged;
  } kCases[] = {{kErrorSuccess, true},
                {kErrorInsufficientBuffer, true},
                {kAppModelErrorNoPackage, false},
                {87, false}};
  for (const auto& tc : kCases) {
    platform::fake::FakePackageIdentity identity;
    identity.full_name_result = tc.result;
    PackagedAppFlag flag(identity);
    EXPECT_EQ(flag.get(), tc.packaged) << tc.result;
    // The fake's answer is reversed after the first get(), so a second query would show both as a
    // changed flag and as a call count of 2.
    identity.full_name_result = tc.packaged ? kAppModelErrorNoPackage : kErrorSuccess;
    EXPECT_EQ(flag.get(), tc.packaged);
    EXPECT_EQ(identity.full_name_calls.load(), 1);
  }
}

// The count matters only when the result is success or a too-small buffer: success with 0 and 87
// with 3 are both not installed. A packaged copy gets false without the family being asked for.
TEST(StorePackage, InstalledWhenTheFamilyHasPackages) {
  const struct {
    bool packaged;
    uint32_t result;
    uint32_t count;
    bool installed;
  } kCases[] = {
      {false, kErrorSuccess, 0, false},
      {false, kErrorInsufficientBuffer, 2, true},
      {false, kErrorSuccess, 1, true},
      {false, 87, 3, false},
      {true, kErrorInsufficientBuffer, 2, false},
  };
  for (const auto& tc : kCases) {
    platform::fake::FakePackageIdentity identity;
    identity.family_answer = {tc.result, tc.count};
    EXPECT_EQ(is_store_package_installed(identity, tc.packaged), tc.installed);
    if (tc.packaged) {
      EXPECT_TRUE(identity.families_asked.empty());
    } else {
      EXPECT_EQ(identity.families_asked,
                std::vector<std::string>{"Vantorel.Quillet_7q2x5tkd4wmvc"});
    }
  }
}

// A setup copy is a process with no package whose bare file name matches regardless of case; a
// Store copy needs the exact, case-sensitive family name. The own process and one that cannot be
// opened count for neither.
TEST(RunningCopy, ClassifiesEachProcess) {
  using Fake = platform::fake::FakeProcessSnapshot;
  const std::u16string kStore(kStorePackageFamily);
  const struct {
    const char* name;
    void (*arrange)(Fake&, const std::u16string&);
    bool setup_running;
    bool store_running;
  } kCases[] = {
      {"capitals, no package",
       [](Fake& f, const std::u16string&) { f.add_setup_copy(7, u"QUILLET.EXE"); }, true, false},
      {"a longer name",
       [](Fake& f, const std::u16string&) { f.add_setup_copy(7, u"myquillet.exe"); }, false, false},
      {"with a path",
       [](Fake& f, const std::u16string&) { f.add_setup_copy(7, u"C:\\quillet.exe"); }, false,
       false},
      {"the own process", [](Fake& f, const std::u16string&) { f.add_setup_copy(f.own_pid); },
       false, false},
      {"cannot be opened", [](Fake& f, const std::u16string&) { f.add_unopenable(7); }, false,
       false},
      {"other family",
       [](Fake& f, const std::u16string&) { f.add_packaged(7, u"Someone.Else_123"); }, false,
       false},
      {"store family", [](Fake& f, const std::u16string& s) { f.add_packaged(7, s); }, false, true},
      {"store family, other case",
       [](Fake& f, const std::u16string&) { f.add_packaged(7, u"vantorel.quillet_7q2x5tkd4wmvc"); },
       false, false},
      {"failing package query",
       [](Fake& f, const std::u16string&) {
         // The file name matches, but a failed family query is not taken as proof of having no
         // package, so neither edition is reported.
         f.list.push_back({7, u"quillet.exe", Fake::PackageFamily{87, {}}});
       },
       false, false},
      {"no snapshot",
       [](Fake& f, const std::u16string&) {
         f.add_setup_copy(7);
         f.snapshot_available = false;
       },
       false, false},
      {"both, later in the list",
       [](Fake& f, const std::u16string& s) {
         // The scan has to pass an unrelated process, and for the setup edition also the Store
         // copy at 6, before it meets the match at 8.
         f.add_setup_copy(5, u"bash");
         f.add_packaged(6, s, u"Quillet.exe");
         f.add_setup_copy(8);
       },
       true, true},
  };
  for (const auto& tc : kCases) {
    SCOPED_TRACE(tc.name);
    Fake snapshot;
    tc.arrange(snapshot, kStore);
    EXPECT_EQ(is_edition_running(snapshot, Edition::kSetupProgram), tc.setup_running);
    EXPECT_EQ(is_edition_running(snapshot, Edition::kStore), tc.store_running);
  }
}

TEST(RunningCopy, NameIsDecodedUpToItsFirstNul) {
  // The length is explicit because a plain literal would stop at the NUL: 11 characters, the NUL
  // and 4 of junk make 16.
  EXPECT_EQ(platform::decode_wide(std::u16string(u"quillet.exe\0junk", 16)), "quillet.exe");
  // An unpaired surrogate becomes U+FFFD; a pair decodes.
  EXPECT_EQ(platform::decode_wide(std::u16string(1, char16_t(0xD800)) + u"a"),
            "\xEF\xBF\xBD"
            "a");
  EXPECT_EQ(platform::decode_wide(u"\U0001F43C"), "\xF0\x9F\x90\xBC");
  // Without a NUL the input is cut at 260 units, so 300 become 260.
  EXPECT_EQ(platform::decode_wide(std::u16string(300, u'a')).size(), 260u);
  EXPECT_EQ(platform::encode_wide("\xF0\x9F\x90\xBC"
                                  "x"),
            u"\U0001F43C"
            u"x");
  EXPECT_EQ(platform::encode_wide("\xFF"), u"\uFFFD");
}

// On Linux a start goes straight past both install-channel checks.
TEST(InstallChannelOnLinux, NeitherPackagedNorStorePresent) {
  EXPECT_FALSE(is_packaged_app());
  EXPECT_FALSE(is_store_package_installed());
  auto& sys = system_platform();
  EXPECT_FALSE(sys.registry.can_open_key(kUninstallKey));
  EXPECT_EQ(
      sys.registry.delete_value("Software\\Microsoft\\Windows\\CurrentVersion\\Run", "Quillet"),
      platform::kErrorFileNotFound);
  EXPECT_FALSE(is_edition_running(Edition::kSetupProgram));
  EXPECT_FALSE(is_edition_running(Edition::kStore));
  // The process list is real: our own test binary is in it.
  auto list = sys.processes.processes();
  ASSERT_TRUE(list);
  bool found_self = false;
  for (const auto& p : *list)
    found_self = found_self || p.pid == sys.processes.current_process_id();
  EXPECT_TRUE(found_self);
}

}  // namespace
}  // namespace quillet::store_coexist
