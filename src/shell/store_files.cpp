/*
 * Holds JSON objects in memory by file name and moves them to and from disk. Access to a file goes
 * through open, which loads it on first use; edits change the memory copy and mark the name dirty.
 * Saving has two halves: a numbered snapshot taken under m_mutex, then a disk write under
 * m_write_mutex, so edits can go on while bytes are written. save runs both halves on the calling
 * thread, while save_later hands the snapshot to a writer thread started on demand.
 */
#include "shell/store_files.h"

#include <fcntl.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "json/decode.h"

namespace quillet::shell {

namespace fs = std::filesystem;

Result<> check_store_name(std::string_view name) {
  // The explicit length 3 keeps the NUL in the searched set, where a plain C string would end
  // before it. Two dots in a row are refused anywhere, so "a..json" fails too.
  const bool bad = name.empty() || name == "." || name == ".." ||
                   name.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos ||
                   name.find("..") != std::string_view::npos || !name.ends_with(".json") ||
                   name.size() > 255;
  if (bad) return fail("store file name is not allowed: " + std::string(name));
  return {};
}

namespace {

// `name` case-folded and normalised (NFKC_Casefold) in UTF-16; nullopt when ICU cannot.
std::optional<std::u16string> folded_name(std::string_view name) {
  UErrorCode status = U_ZERO_ERROR;
  const UNormalizer2* fold = unorm2_getNFKCCasefoldInstance(&status);
  // UTF-16 never takes more units than UTF-8 takes bytes.
  std::u16string wide(name.size(), u'\0');
  int32_t length = 0;
  if (U_SUCCESS(status))
    u_strFromUTF8(wide.data(), static_cast<int32_t>(wide.size()), &length, name.data(),
                  static_cast<int32_t>(name.size()), &status);
  if (U_FAILURE(status)) return std::nullopt;
  wide.resize(static_cast<size_t>(length));
  std::u16string out(wide.size() + 16, u'\0');
  // Folding can lengthen the text beyond the 16 spare units. ICU then reports the length it needs,
  // and the second pass runs with exactly that size.
  for (int attempt = 0; attempt < 2; ++attempt) {
    // ICU calls do nothing when handed a failed status, so the first pass's overflow must be
    // cleared.
    status = U_ZERO_ERROR;
    length = unorm2_normalize(fold, wide.data(), static_cast<int32_t>(wide.size()), out.data(),
                              static_cast<int32_t>(out.size()), &status);
    if (status != U_BUFFER_OVERFLOW_ERROR) break;
    out.resize(static_cast<size_t>(length));
  }
  if (U_FAILURE(status)) return std::nullopt;
  out.resize(static_cast<size_t>(length));
  return out;
}

}  // namespace

bool same_store_file(std::string_view a, std::string_view b) {
  if (a == b) return true;
  const auto fa = folded_name(a);
  const auto fb = folded_name(b);
  return fa && fb && *fa == *fb;
}

Result<> write_file_atomically(const fs::path& path, std::string_view bytes) {
  // rename replaces a file atomically only within one file system, hence the same folder. mkstemp
  // fills in the X's in place, so tmpl then holds the real name for unlink and rename.
  std::string tmpl =
      (path.parent_path() / ("." + path.filename().string() + ".tmp-XXXXXX")).string();
  const int fd = mkstemp(tmpl.data());
  if (fd < 0)
    return fail("cannot create a temporary file for " + path.string() + ": " +
                std::strerror(errno));
  size_t done = 0;
  // write may take fewer bytes than asked: if 4 of 10 are taken, the next call gets the remaining
  // 6.
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      const std::string why = std::strerror(errno);
      ::close(fd);
      ::unlink(tmpl.c_str());
      return fail("cannot write " + path.string() + ": " + why);
    }
    done += static_cast<size_t>(n);
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    const std::string why = std::strerror(errno);
    ::unlink(tmpl.c_str());
    return fail("cannot write " + path.string() + ": " + why);
  }
  if (::rename(tmpl.c_str(), path.c_str()) != 0) {
    const std::string why = std::strerror(errno);
    ::unlink(tmpl.c_str());
    return fail("cannot replace " + path.string() + ": " + why);
  }
  // Syncing the folder makes the rename itself durable. The new content is already in place, so a
  // failure here is not reported.
  if (const int dir = ::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY); dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return {};
}

StoreFiles::StoreFiles(std::function<Result<fs::path>()> dir) : m_dir(std::move(dir)) {}

StoreFiles::~StoreFiles() {
  {
    std::lock_guard lock(m_queue_mutex);
    // Stopping drops no queued save: run_writer returns only on an empty queue, so join waits for
    // the remaining writes and their callbacks.
    m_stopping = true;
  }
  m_queue_changed.notify_all();
  if (m_writer.joinable()) m_writer.join();
}

// The pointer leads into m_files, where std::map keeps it valid while other files are added. A
// failed load adds no entry, so the next call tries again.
Result<nlohmann::json*> StoreFiles::open(std::string_view file) {
  TRY(check_store_name(file));
  if (auto it = m_files.find(file); it != m_files.end()) return &it->second;
  const fs::path dir = TRY(m_dir());
  const fs::path path = dir / std::string(file);
  nlohmann::json value = nlohmann::json::object();
  std::ifstream in(path, std::ios::binary);
  if (in) {
    std::error_code size_ec;
    const auto size = fs::file_size(path, size_ec);
    std::string text;
    nlohmann::json parsed(nlohmann::json::value_t::discarded);
    // Too big or too deep counts as unreadable: parsing it would stall or overflow the stack.
    if (!size_ec && size <= kMaxStoreFileBytes) {
      text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      if (text.size() <= kMaxStoreFileBytes && json::json_depth_within(text)) {
        parsed = nlohmann::json::parse(text, nullptr, false);
      }
    }
    if (parsed.is_discarded() || !parsed.is_object()) {
      // Keep the user's bytes: move them aside under a free name before starting empty.
      fs::path aside;
      // An existing "a.json.unreadable-1" moves n on to 2, since rename would replace the earlier
      // copy.
      for (int n = 1;; ++n) {
        aside = dir / (std::string(file) + ".unreadable-" + std::to_string(n));
        std::error_code ec;
        if (!fs::exists(aside, ec)) break;
      }
      std::error_code ec;
      fs::rename(path, aside, ec);
      // Failing here keeps the file out of m_files, so no save can overwrite the bytes that could
      // not be moved.
      if (ec)
        return fail("store file " + std::string(file) +
                    " is unreadable and cannot be kept aside: " + ec.message());
    } else {
      value = std::move(parsed);
    }
  }
  return &m_files.emplace(std::string(file), std::move(value)).first->second;
}

Result<std::optional<nlohmann::json>> StoreFiles::get(std::string_view file, std::string_view key) {
  std::lock_guard lock(m_mutex);
  nlohmann::json* object = TRY(open(file));
  auto it = object->find(key);
  if (it == object->end()) return std::optional<nlohmann::json>{};
  return std::optional<nlohmann::json>(*it);
}

Result<std::optional<nlohmann::json>> StoreFiles::get_untouched(std::string_view file,
                                                                std::string_view key) {
  std::lock_guard lock(m_mutex);
  TRY(check_store_name(file));
  // A file not yet loaded is tested before open could rename it; one without a JSON object gives
  // an error and stays in place.
  if (!m_files.contains(file)) {
    const fs::path path = TRY(m_dir()) / std::string(file);
    std::ifstream in(path, std::ios::binary);
    if (in) {
      const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
      const nlohmann::json parsed = nlohmann::json::parse(text, nullptr, false);
      if (parsed.is_discarded() || !parsed.is_object())
        return fail("store file " + std::string(file) + " does not hold a JSON object");
    }
  }
  nlohmann::json* object = TRY(open(file));
  auto it = object->find(key);
  if (it == object->end()) return std::optional<nlohmann::json>{};
  return std::optional<nlohmann::json>(*it);
}

Result<> StoreFiles::set(std::string_view file, std::string_view key, const nlohmann::json& value) {
  std::lock_guard lock(m_mutex);
  nlohmann::json* object = TRY(open(file));
  // The file must stay readable at the next start: within the depth limit with the file's own
  // object around the value, and within the size cap as it will be written.
  const std::string text = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  if (!json::json_depth_within(text, json::kMaxJsonDepth - 1)) {
    return fail("store value is nested deeper than " + std::to_string(json::kMaxJsonDepth - 1) +
                " levels");
  }
  const auto too_big = [&] {
    return fail("store file " + std::string(file) + " would be larger than " +
                std::to_string(kMaxStoreFileBytes >> 20) + " MiB");
  };
  if (text.size() > kMaxStoreFileBytes) return too_big();
  const std::string name(key);
  std::optional<nlohmann::json> previous;
  if (auto it = object->find(name); it != object->end()) previous = std::move(*it);
  (*object)[name] = value;
  // Uses the same indent as snapshot, so this is the size on disk. A small value can still be
  // refused when the other entries fill the file.
  if (object->dump(2, ' ', false, nlohmann::json::error_handler_t::replace).size() >
      kMaxStoreFileBytes) {
    if (previous) {
      (*object)[name] = std::move(*previous);
    } else {
      object->erase(name);
    }
    return too_big();
  }
  m_dirty.emplace(file);
  // The count only grows, so write can tell whether an edit came after its snapshot.
  ++m_edits[std::string(file)];
  return {};
}

Result<> StoreFiles::remove(std::string_view file, std::string_view key) {
  std::lock_guard lock(m_mutex);
  nlohmann::json* object = TRY(open(file));
  if (object->erase(std::string(key)) > 0) {
    m_dirty.emplace(file);
    ++m_edits[std::string(file)];
  }
  return {};
}

Result<nlohmann::json> StoreFiles::entries(std::string_view file) {
  std::lock_guard lock(m_mutex);
  return *TRY(open(file));
}

Result<StoreFiles::Snapshot> StoreFiles::snapshot(std::string_view file) {
  std::lock_guard lock(m_mutex);
  nlohmann::json* object = TRY(open(file));
  const fs::path dir = TRY(m_dir());
  // The order is raised before use, so the first snapshot is 1 and passes the 0 that m_written
  // starts from.
  Snapshot taken{std::string(file), dir / std::string(file),
                 object->dump(2, ' ', false, nlohmann::json::error_handler_t::replace), ++m_order,
                 0};
  if (auto it = m_edits.find(file); it != m_edits.end()) taken.edits = it->second;
  return taken;
}

Result<> StoreFiles::write(const Snapshot& snapshot) {
  // Held across the disk write, so comparing and recording the order is one step between threads.
  // If snapshot 6 lands first, snapshot 5 then reports success without writing.
  std::lock_guard write_lock(m_write_mutex);
  uint64_t& written = m_written[snapshot.file];
  // A later content already landed: writing this one would undo it.
  if (snapshot.order <= written) return {};
  TRY(write_file_atomically(snapshot.path, snapshot.text));
  // Recorded only after success; a failed write leaves the file dirty, and it can be tried again.
  written = snapshot.order;
  std::lock_guard lock(m_mutex);
  auto edits = m_edits.find(snapshot.file);
  const uint64_t now = edits == m_edits.end() ? 0 : edits->second;
  // Changed after the snapshot: still to be saved.
  if (now == snapshot.edits) {
    if (auto it = m_dirty.find(snapshot.file); it != m_dirty.end()) m_dirty.erase(it);
  }
  return {};
}

Result<> StoreFiles::save(std::string_view file) { return write(TRY(snapshot(file))); }

void StoreFiles::save_later(std::string_view file, std::move_only_function<void(Result<>)> done) {
  // Taken on the calling thread, so the content is that of the moment of the call. If this fails,
  // done runs here before the return; otherwise it runs on the writer thread.
  auto taken = snapshot(file);
  if (!taken) {
    done(std::unexpected(std::move(taken).error()));
    return;
  }
  {
    std::lock_guard lock(m_queue_mutex);
    // A new entry has an empty waiting list, which marks its default snapshot as one to replace.
    Queued& queued = m_queue[taken->file];
    // Two callers may reach the queue in the other order than they took their snapshots.
    if (queued.waiting.empty() || taken->order > queued.snapshot.order)
      queued.snapshot = std::move(*taken);
    queued.waiting.push_back(std::move(done));
    if (!m_writer.joinable()) m_writer = std::thread([this] { run_writer(); });
  }
  m_queue_changed.notify_all();
}

void StoreFiles::run_writer() {
  std::unique_lock lock(m_queue_mutex);
  for (;;) {
    m_queue_changed.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
    if (m_queue.empty()) return;
    // With the entry taken out, a save_later during the write makes a new entry instead of
    // changing the one in use.
    auto node = m_queue.extract(m_queue.begin());
    m_writing = true;
    // Unlocked so that callers, and the callbacks themselves, can queue more saves. A callback
    // must not call flush, which would wait for m_writing to clear while the callback holds that
    // up.
    lock.unlock();
    const Result<> written = write(node.mapped().snapshot);
    for (auto& done : node.mapped().waiting) done(written);
    // Releases the callbacks and what they captured before flush can return.
    node = {};
    lock.lock();
    m_writing = false;
    m_queue_changed.notify_all();
  }
}

void StoreFiles::flush() {
  std::unique_lock lock(m_queue_mutex);
  // An empty queue is not enough, because the writer takes an entry out before writing it.
  m_queue_changed.wait(lock, [this] { return m_queue.empty() && !m_writing; });
}

Result<> StoreFiles::save_all() {
  flush();
  std::set<std::string, std::less<>> dirty;
  {
    std::lock_guard lock(m_mutex);
    // Iterates a copy because save locks m_mutex itself and erases names from m_dirty.
    dirty = m_dirty;
  }
  Result<> first;
  for (const auto& file : dirty) {
    auto r = save(file);
    if (!r && first) first = r;
  }
  return first;
}

}  // namespace quillet::shell
