#pragma once

// Key-value store files in the app-data folder: one JSON object per file, held in memory and
// shared by every window and the native side. A missing file loads as empty; a file that does
// not parse (or is larger than kMaxStoreFileBytes, or nested deeper than the JSON limit) is
// renamed aside ("<name>.unreadable-<n>") and replaced by an empty object, so the user's bytes
// are never overwritten. Each file is read once per run. A `set` that would make a file too big
// or too deep to read again is refused. Saving writes a temporary file and renames it over the
// old one. Thread-safe. A save for a caller that must not wait (`save_later`) is written by the
// store's own writer thread; saves of one file coalesce there, and whatever the order in which
// they reach the disk, the file never goes back to an older content than one already written.

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>
#include <vector>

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
  // Writes what the writer thread still holds before it ends.
  ~StoreFiles() override;
  StoreFiles(const StoreFiles&) = delete;
  StoreFiles& operator=(const StoreFiles&) = delete;

  Result<std::optional<nlohmann::json>> get(std::string_view file, std::string_view key) override;
  Result<std::optional<nlohmann::json>> get_untouched(std::string_view file,
                                                      std::string_view key) override;
  Result<> set(std::string_view file, std::string_view key, const nlohmann::json& value) override;
  Result<> remove(std::string_view file, std::string_view key) override;
  Result<> save(std::string_view file) override;
  // A save still waiting when the next one of the file comes is dropped for it, and its `done`
  // hears the later one's outcome: the last content is what lands.
  void save_later(std::string_view file, std::move_only_function<void(Result<>)> done) override;
  Result<nlohmann::json> entries(std::string_view file) override;

  // Waits for the saves handed to the writer thread, then saves every file changed since its
  // last save; answers the first failure after trying all.
  Result<> save_all();

  // Returns once the writer thread holds no save.
  void flush();

 private:
  // A file's content at one moment, numbered in the order the moments came.
  struct Snapshot {
    std::string file;
    std::filesystem::path path;
    std::string text;
    uint64_t order = 0;
    uint64_t edits = 0;  // the file's changes counted up to then
  };
  struct Queued {
    Snapshot snapshot;
    std::vector<std::move_only_function<void(Result<>)>> waiting;
  };

  Result<nlohmann::json*> open(std::string_view file);  // m_mutex held
  Result<Snapshot> snapshot(std::string_view file);
  // Writes the snapshot unless a later one of the file is already on disk.
  Result<> write(const Snapshot& snapshot);
  void run_writer();

  std::function<Result<std::filesystem::path>()> m_dir;
  std::mutex m_mutex;
  std::map<std::string, nlohmann::json, std::less<>> m_files;
  std::set<std::string, std::less<>> m_dirty;
  std::map<std::string, uint64_t, std::less<>> m_edits;
  uint64_t m_order = 0;

  // Taken before m_mutex where both are held.
  std::mutex m_write_mutex;
  std::map<std::string, uint64_t, std::less<>> m_written;  // the order of the content on disk

  std::mutex m_queue_mutex;
  std::condition_variable m_queue_changed;
  std::map<std::string, Queued, std::less<>> m_queue;
  bool m_writing = false;
  bool m_stopping = false;
  std::thread m_writer;
};

// Writes `bytes` to `path` through a temporary file in the same folder, flushed before the
// rename, so a reader sees the old or the new content and never a half-written file.
Result<> write_file_atomically(const std::filesystem::path& path, std::string_view bytes);

}  // namespace quillet::shell
