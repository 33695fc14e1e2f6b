#pragma once

// Key-value store files in the app-data folder: one JSON object per file, held in memory and
// shared by every window and the native side. A missing file loads as empty; a file that does
// not parse (or is larger than kMaxStoreFileBytes, or nested deeper than the JSON limit) is
// renamed aside ("<name>.unreadable-<n>") and replaced by an empty object, so the user's bytes
// are never overwritten. Each file is read once per run. A `set` that would make a file too big
// or too deep to read again is refused. Saving writes a temporary file and renames it over the
// old one. Thread-safe.

#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>

#include "shell/app.h"

namespace quillet::shell {

// Whether `name` is a plain store file name: non-empty, no separator, no NUL, not "." or "..",
// no "..", and ending in ".json" (so no store can load and set aside a database file).
Result<> check_store_name(std::string_view name);

// Far beyond any settings this program keeps; a bigger file is not read.
inline constexpr size_t kMaxStoreFileBytes = 4u << 20;

// Whether two store names may open the same file: equal, or equal once case-folded and
// normalised as a case-insensitive file system compares names (NFKC case folding, which also
// drops ignorable characters), so "Game-Mode.JSON" and "game-mode.json" count as one.
bool same_store_file(std::string_view a, std::string_view b);

class StoreFiles final : public Stores {
 public:
  // `dir` answers the app-data folder (created on first use).
  explicit StoreFiles(std::function<Result<std::filesystem::path>()> dir);

  Result<std::optional<nlohmann::json>> get(std::string_view file, std::string_view key) override;
  Result<std::optional<nlohmann::json>> get_untouched(std::string_view file,
                                                      std::string_view key) override;
  Result<> set(std::string_view file, std::string_view key, const nlohmann::json& value) override;
  Result<> remove(std::string_view file, std::string_view key) override;
  Result<> save(std::string_view file) override;
  Result<nlohmann::json> entries(std::string_view file) override;

  // Saves every file changed since its last save; answers the first failure after trying all.
  Result<> save_all();

 private:
  Result<nlohmann::json*> open(std::string_view file);  // m_mutex held

  std::function<Result<std::filesystem::path>()> m_dir;
  std::mutex m_mutex;
  std::map<std::string, nlohmann::json, std::less<>> m_files;
  std::set<std::string, std::less<>> m_dirty;
};

// Writes `bytes` to `path` through a temporary file in the same folder, flushed before the
// rename, so a reader sees the old or the new content and never a half-written file.
Result<> write_file_atomically(const std::filesystem::path& path, std::string_view bytes);

}  // namespace quillet::shell
