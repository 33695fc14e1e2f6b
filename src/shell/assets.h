#pragma once

// The embedded front end: a catalogue of brotli-compressed files keyed by their path in the
// build output ("/index.html", "/assets/index-AbCd1234.js"). The table is fixed when the program
// is built; every lookup decompresses afresh and keeps no copy. Thread-safe (read-only).

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/result.h"

namespace quillet::shell {

struct AssetEntry {
  std::string_view key;
  std::span<const uint8_t> data;  // one brotli stream
};

struct Asset {
  std::string bytes;
  std::string content_type;
};

// The catalogue compiled into this program (sorted by key).
std::span<const AssetEntry> builtin_asset_entries();

class AssetCatalogue {
 public:
  // `entries` must outlive the catalogue; their order does not matter.
  explicit AssetCatalogue(std::span<const AssetEntry> entries);

  // The decompressed bytes of the entry with exactly this key, or nothing (also when the stream
  // is damaged).
  std::optional<std::string> lookup(std::string_view key) const;

  // Answers a request for `path` (the URL's path, without query and fragment): the file, or the
  // page when no file has that name. Fails only when the page itself is missing.
  Result<Asset> answer(std::string_view path) const;

  size_t size() const { return m_entries.size(); }

 private:
  const AssetEntry* find(std::string_view key) const;

  std::vector<AssetEntry> m_entries;  // sorted by key
};

// The content type for a key, from its extension ("application/octet-stream" when unknown).
std::string content_type_of(std::string_view key, std::string_view bytes);

// Decodes %XX escapes; a malformed escape is kept as written.
std::string percent_decode(std::string_view text);

}  // namespace quillet::shell
