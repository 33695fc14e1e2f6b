/*
 * Runs StoreFiles against a real temporary folder and compares what it answers with the bytes on
 * disk. A store is read from its file at first use and then kept in memory: set and remove change
 * only that copy, while save, save_all and save_later write it out. Files that cannot be read as a
 * JSON object are renamed aside, except by get_untouched, and values that would make a file
 * unreadable are refused. The later tests race save_later, whose writes happen in the background,
 * against direct saves, flush and destruction.
 */
#include "shell/store_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <random>

#include "json/decode.h"

namespace quillet::shell {
namespace {

namespace fs = std::filesystem;

class StoreFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    dir = fs::temp_directory_path() /
          ("quillet-store-" + std::to_string(rd()) + std::to_string(rd()));
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  void write(const std::string& name, const std::string& text) {
    std::ofstream(dir / name) << text;
  }
  std::string read(const fs::path& p) {
    std::ifstream in(p);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // The folder comes from a callback that reads dir when it is called, so the path SetUp picks
  // later is the one used.
  StoreFiles stores{[this]() -> Result<fs::path> { return dir; }};
  fs::path dir;
};

TEST_F(StoreFilesTest, AcceptsOnlyPlainJsonNamesInsideTheFolder) {
  // The string with the embedded NUL needs its explicit length of 8, otherwise it would end after
  // "a". The last name is 305 characters long, past the usual 255-byte limit for a file name.
  const struct {
    std::string name;
    bool allowed;
  } kCases[] = {
      {"settings.json", true},
      {"game-mode.json", true},
      {".hidden.json", true},
      {"", false},
      {"..", false},
      {".", false},
      {"../settings.json", false},
      {"a/b.json", false},
      {"/etc/x.json", false},
      {"a\\b.json", false},
      {"x..json", false},
      {std::string("a\0b.json", 8), false},
      {"quillet.db", false},
      {"settings", false},
      {std::string(300, 'a') + ".json", false},
  };
  for (const auto& k : kCases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(check_store_name(k.name).has_value(), k.allowed);
    // Reading, changing and saving must each apply the same name check, so a bad name is stopped
    // whichever call sees it first.
    EXPECT_EQ(stores.get(k.name, "k").has_value(), k.allowed);
    EXPECT_EQ(stores.set(k.name, "k", 1).has_value(), k.allowed);
    EXPECT_EQ(stores.save(k.name).has_value(), k.allowed);
  }
  // Nothing was written outside the folder, and nothing but the allowed files inside it.
  EXPECT_FALSE(fs::exists(dir.parent_path() / "settings.json"));
  for (const auto& e : fs::directory_iterator(dir)) {
    EXPECT_TRUE(e.path().filename().string().ends_with(".json")) << e.path();
  }
}

TEST_F(StoreFilesTest, AMissingFileIsEmptyAndSavesAtomically) {
  // A missing file is a success holding nullopt, which keeps "no such key" apart from an error.
  EXPECT_EQ(stores.get("settings.json", "settings").value(), std::nullopt);
  EXPECT_EQ(stores.entries("settings.json").value(), nlohmann::json::object());
  ASSERT_TRUE(stores.set("settings.json", "settings", {{"theme", "dark"}}).has_value());
  EXPECT_FALSE(fs::exists(dir / "settings.json"));
  ASSERT_TRUE(stores.save("settings.json").has_value());
  EXPECT_EQ(nlohmann::json::parse(read(dir / "settings.json")),
            (nlohmann::json{{"settings", {{"theme", "dark"}}}}));
  // No temporary file is left behind.
  size_t files = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++files;
  EXPECT_EQ(files, 1u);

  // Removing the last key leaves an empty object to be written; the file itself stays.
  ASSERT_TRUE(stores.remove("settings.json", "settings").has_value());
  ASSERT_TRUE(stores.save_all().has_value());
  EXPECT_EQ(nlohmann::json::parse(read(dir / "settings.json")), nlohmann::json::object());
}

TEST_F(StoreFilesTest, AnUnparseableFileIsKeptAside) {
  write("settings.json", "{\"settings\": {broken");
  // Number 1 is taken, so the damaged file must move to the next free one, 2, without overwriting
  // the older copy.
  write("settings.json.unreadable-1", "older");
  EXPECT_EQ(stores.get("settings.json", "settings").value(), std::nullopt);
  EXPECT_EQ(read(dir / "settings.json.unreadable-2"), "{\"settings\": {broken");
  EXPECT_EQ(read(dir / "settings.json.unreadable-1"), "older");
  // Once the damaged file is out of the way the store starts empty and can be saved under the
  // original name.
  ASSERT_TRUE(stores.set("settings.json", "a", 1).has_value());
  ASSERT_TRUE(stores.save("settings.json").has_value());
  EXPECT_EQ(nlohmann::json::parse(read(dir / "settings.json")), (nlohmann::json{{"a", 1}}));
  // A JSON value that is not an object is not a store either.
  write("list.json", "[1, 2]");
  EXPECT_EQ(stores.entries("list.json").value(), nlohmann::json::object());
  EXPECT_TRUE(fs::exists(dir / "list.json.unreadable-1"));
}

TEST_F(StoreFilesTest, AFileTooBigOrTooDeepIsKeptAsideUnread) {
  const std::string deep =
      R"({"settings": )" + std::string(100'000, '[') + std::string(100'000, ']') + "}";
  // The key, quotes and braces add 16 bytes to a string that already fills the cap, so only the
  // size is wrong with this otherwise valid JSON.
  const std::string big = R"({"settings": ")" + std::string(kMaxStoreFileBytes, 'x') + R"("})";
  for (const auto& [name, text] : {std::pair{"deep.json", deep}, std::pair{"big.json", big}}) {
    SCOPED_TRACE(name);
    write(name, text);
    EXPECT_EQ(stores.entries(name).value(), nlohmann::json::object());
    EXPECT_EQ(read(dir / (std::string(name) + ".unreadable-1")), text)
        << "the user's bytes are kept";
  }
}

TEST_F(StoreFilesTest, AValueThatWouldMakeTheFileUnreadableIsRefused) {
  ASSERT_TRUE(stores.set("settings.json", "settings", {{"theme", "dark"}}));
  // Builds arrays inside each other: nested(1) is [], and each pass of the loop adds one level, so
  // nested(3) is [[[]]].
  auto nested = [](size_t depth) {
    nlohmann::json v = nlohmann::json::array();
    for (size_t i = 1; i < depth; ++i) v = nlohmann::json::array({std::move(v)});
    return v;
  };
  // The file's own top-level object takes one level. A value of kMaxJsonDepth - 1 levels therefore
  // just fits, and one more is refused, which is the 511 in the message below.
  EXPECT_TRUE(stores.set("settings.json", "ok", nested(json::kMaxJsonDepth - 1)));
  auto deep = stores.set("settings.json", "settings", nested(json::kMaxJsonDepth));
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error().message, "store value is nested deeper than 511 levels");
  // Too big alone, or together with what the file holds already.
  EXPECT_EQ(
      stores.set("settings.json", "settings", std::string(kMaxStoreFileBytes, 'x')).error().message,
      "store file settings.json would be larger than 4 MiB");
  // Half the cap fits beside the small theme entry. A second half, whether it replaces "settings"
  // or comes under a new key, goes over once keys and quotes are counted.
  ASSERT_TRUE(stores.set("settings.json", "half", std::string(kMaxStoreFileBytes / 2, 'x')));
  EXPECT_FALSE(stores.set("settings.json", "settings", std::string(kMaxStoreFileBytes / 2, 'y')));
  EXPECT_FALSE(stores.set("settings.json", "other", std::string(kMaxStoreFileBytes / 2, 'y')));
  // A refused value leaves the old one, and a refused new key leaves none.
  EXPECT_EQ(stores.get("settings.json", "settings").value(), (nlohmann::json{{"theme", "dark"}}));
  EXPECT_EQ(stores.get("settings.json", "other").value(), std::nullopt);
  ASSERT_TRUE(stores.save("settings.json"));
  // A second StoreFiles has nothing in memory, so its answer comes from the saved file.
  StoreFiles again{[this]() -> Result<fs::path> { return dir; }};
  EXPECT_EQ(again.get("settings.json", "settings").value(), (nlohmann::json{{"theme", "dark"}}))
      << "what was saved reads back at the next start";
}

TEST_F(StoreFilesTest, AnUntouchedReadReportsAnUnparseableFileAndLeavesIt) {
  write("game-mode.json", "{\"settings\": [");
  // Asked twice, because the first failure must not leave an empty store in memory that would make
  // the second call succeed.
  for (int i = 0; i < 2; ++i) {
    auto got = stores.get_untouched("game-mode.json", "settings");
    ASSERT_FALSE(got);
    EXPECT_NE(got.error().message.find("game-mode.json"), std::string::npos) << got.error().message;
  }
  EXPECT_EQ(read(dir / "game-mode.json"), "{\"settings\": [");
  EXPECT_FALSE(fs::exists(dir / "game-mode.json.unreadable-1"));
  // A readable file, or one the store already holds, reads as with `get`.
  write("other.json", "{\"a\": 1}");
  EXPECT_EQ(stores.get_untouched("other.json", "a").value(), nlohmann::json(1));
  EXPECT_EQ(stores.get_untouched("missing.json", "a").value(), std::nullopt);
  // The next ordinary use of the damaged file sets it aside, as always.
  ASSERT_TRUE(stores.set("game-mode.json", "settings", 1).has_value());
  EXPECT_EQ(read(dir / "game-mode.json.unreadable-1"), "{\"settings\": [");
}

TEST_F(StoreFilesTest, ReadsWhatIsOnDiskOnceAndSharesIt) {
  write("game-mode.json", "{\"mode\": \"auto\"}");
  EXPECT_EQ(stores.get("game-mode.json", "mode").value(), nlohmann::json("auto"));
  // Changed behind the store's back: the next get still answers "auto", since the file was already
  // loaded.
  write("game-mode.json", "{\"mode\": \"off\"}");
  EXPECT_EQ(stores.get("game-mode.json", "mode").value(), nlohmann::json("auto"));
}

TEST_F(StoreFilesTest, AFolderThatCannotBeMadeIsAnError) {
  // The callback's error must reach the caller of get unchanged.
  StoreFiles broken([]() -> Result<fs::path> { return fail("no data folder"); });
  auto r = broken.get("settings.json", "x");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message, "no data folder");
}

// Every file in the folder, temporary ones included.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  // directory_iterator gives no fixed order, so the names are sorted to make them comparable.
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(StoreFilesTest, TheLastOfManyQuickSavesIsWhatLandsWhole) {
  std::promise<Result<>> last;
  auto landed = last.get_future();
  std::atomic<int> answered = 0;
  constexpr int kSaves = 200;
  for (int i = 0; i < kSaves; ++i) {
    ASSERT_TRUE(stores.set("calendar-view.json", "view", i).has_value());
    // i is captured by value because the loop goes on changing it before the callback runs. The
    // rest is captured by reference and has to outlive the last callback.
    stores.save_later("calendar-view.json", [&, i](Result<> r) {
      EXPECT_TRUE(r.has_value());
      ++answered;
      if (i == kSaves - 1) last.set_value(r);
    });
  }
  ASSERT_EQ(landed.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  // The count is read only after flush, so the test does not depend on the order in which the
  // callbacks run.
  stores.flush();
  // Each caller hears an answer, though most saves were dropped for a later one.
  EXPECT_EQ(answered.load(), kSaves);
  EXPECT_EQ(nlohmann::json::parse(read(dir / "calendar-view.json")),
            nlohmann::json({{"view", kSaves - 1}}));
  EXPECT_EQ(names_in(dir), std::vector<std::string>{"calendar-view.json"});
}

TEST_F(StoreFilesTest, AnOlderWaitingSaveNeverOverwritesALaterOne) {
  // The outcome depends on how far the writer has got when the direct save starts, so the race is
  // run many times to meet different timings.
  for (int round = 0; round < 50; ++round) {
    ASSERT_TRUE(stores.set("calendar-view.json", "view", "week").has_value());
    stores.save_later("calendar-view.json", [](Result<> r) { EXPECT_TRUE(r.has_value()); });
    ASSERT_TRUE(stores.set("calendar-view.json", "view", "agenda").has_value());
    // Written here while the writer may still hold "week": that one must not land after it.
    ASSERT_TRUE(stores.save("calendar-view.json").has_value());
    // Lets the writer finish first; otherwise a late "week" could land after the file had been
    // checked.
    stores.flush();
    EXPECT_EQ(nlohmann::json::parse(read(dir / "calendar-view.json")),
              nlohmann::json({{"view", "agenda"}}));
  }
}

TEST_F(StoreFilesTest, ASaveStillWaitingLandsAtExit) {
  {
    ASSERT_TRUE(stores.set("calendar-view.json", "view", "month").has_value());
    stores.save_later("calendar-view.json", [](Result<>) {});
    ASSERT_TRUE(stores.set("calendar-view.json", "view", "day").has_value());
    // "month" may still be waiting when "day" is saved, and the file must end with the newer
    // value.
    ASSERT_TRUE(stores.save_all().has_value());
    EXPECT_EQ(nlohmann::json::parse(read(dir / "calendar-view.json")),
              nlohmann::json({{"view", "day"}}));
  }
  // The store dropped with a save in its writer's hands still writes it.
  {
    StoreFiles ending([this]() -> Result<fs::path> { return dir; });
    ASSERT_TRUE(ending.set("settings.json", "theme", "dark").has_value());
    // The scope ends right after this call, so it is the destructor that has to see the write
    // through.
    ending.save_later("settings.json", [](Result<>) {});
  }
  EXPECT_EQ(nlohmann::json::parse(read(dir / "settings.json")),
            nlohmann::json({{"theme", "dark"}}));
}

TEST_F(StoreFilesTest, AFailedSaveLaterIsAnsweredAndStaysToBeSaved) {
  // The folder is named but not created. Loading from it still works, as a missing file counts as
  // empty, but the write fails.
  const fs::path gone = dir / "gone";
  StoreFiles broken([gone]() -> Result<fs::path> { return gone; });
  ASSERT_TRUE(broken.set("calendar-view.json", "view", "week").has_value());
  std::promise<Result<>> answer;
  auto heard = answer.get_future();
  broken.save_later("calendar-view.json", [&](Result<> r) { answer.set_value(r); });
  ASSERT_EQ(heard.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  const Result<> r = heard.get();
  ASSERT_FALSE(r.has_value());
  EXPECT_NE(r.error().message.find("calendar-view.json"), std::string::npos) << r.error().message;
  // Still unsaved: the exit's save tries it again, and says so when it fails again.
  EXPECT_FALSE(broken.save_all().has_value());
  // With the folder in place the same save_all succeeds without another set, which shows that the
  // failed saves kept the value marked as unsaved.
  fs::create_directories(gone);
  EXPECT_TRUE(broken.save_all().has_value());
  EXPECT_EQ(nlohmann::json::parse(read(gone / "calendar-view.json")),
            nlohmann::json({{"view", "week"}}));
  // A bad name is answered at once.
  std::optional<Result<>> refused;
  // The callback has run by the time save_later returns, so a plain optional is enough and nothing
  // has to be waited for.
  broken.save_later("../x.json", [&](Result<> r2) { refused = r2; });
  ASSERT_TRUE(refused.has_value());
  EXPECT_FALSE(refused->has_value());
}

}  // namespace
}  // namespace quillet::shell
