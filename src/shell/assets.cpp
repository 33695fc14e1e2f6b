/*
 * Answers page requests from an in-memory table of brotli streams. A request path is cut at its
 * query, percent-decoded and tried under several keys; the first key found in the table is
 * decompressed whole and paired with a content type. Lookups are binary searches, so they rest on
 * the constructor having sorted the entries. Nothing changes after construction, and an answer
 * owns its bytes.
 */
#include "shell/assets.h"

#include <brotli/decode.h>

#include <algorithm>

namespace quillet::shell {

namespace {

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

std::optional<std::string> decompress(std::span<const uint8_t> stream) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (state == nullptr) return std::nullopt;
  std::string out;
  size_t available_in = stream.size();
  const uint8_t* next_in = stream.data();
  uint8_t buffer[64 * 1024];
  BrotliDecoderResult result;
  // Each pass appends just the part of the buffer that was written, so a 100 KiB file takes at
  // least two passes. The whole stream is supplied up front, so a request for more input means it
  // is cut short or empty; that ends the loop and counts as failure below.
  do {
    size_t available_out = sizeof buffer;
    uint8_t* next_out = buffer;
    result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out,
                                           &next_out, nullptr);
    out.append(reinterpret_cast<const char*>(buffer), sizeof buffer - available_out);
  } while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
  BrotliDecoderDestroyInstance(state);
  if (result != BROTLI_DECODER_RESULT_SUCCESS) return std::nullopt;
  return out;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Both digits must lie inside the text: in "%41" i + 2 is 2 and the size 3, so it becomes 'A'
    // (4 * 16 + 1 = 65), while a trailing "%4" is copied as it stands.
    if (text[i] == '%' && i + 2 < text.size()) {
      const int hi = hex_value(text[i + 1]);
      const int lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

std::string content_type_of(std::string_view key, std::string_view bytes) {
  static constexpr std::string_view kPng = "\x89PNG\r\n\x1a\n";
  // The PNG signature outranks the extension, so PNG bytes under a ".jpg" key are still served as
  // image/png. Content shorter than the signature simply fails to match.
  if (bytes.substr(0, kPng.size()) == kPng) return "image/png";
  const struct {
    std::string_view ext, type;
  } kTypes[] = {
      {".html", "text/html"},        {".js", "text/javascript"}, {".mjs", "text/javascript"},
      {".css", "text/css"},          {".svg", "image/svg+xml"},  {".png", "image/png"},
      {".json", "application/json"}, {".woff2", "font/woff2"},   {".ico", "image/x-icon"},
      {".webp", "image/webp"},       {".jpg", "image/jpeg"},
  };
  for (const auto& t : kTypes) {
    if (ends_with(key, t.ext)) return std::string(t.type);
  }
  return "application/octet-stream";
}

AssetCatalogue::AssetCatalogue(std::span<const AssetEntry> entries)
    : m_entries(entries.begin(), entries.end()) {
  std::sort(m_entries.begin(), m_entries.end(),
            [](const AssetEntry& a, const AssetEntry& b) { return a.key < b.key; });
}

const AssetEntry* AssetCatalogue::find(std::string_view key) const {
  auto it = std::lower_bound(m_entries.begin(), m_entries.end(), key,
                             [](const AssetEntry& e, std::string_view k) { return e.key < k; });
  return it != m_entries.end() && it->key == key ? &*it : nullptr;
}

std::optional<std::string> AssetCatalogue::lookup(std::string_view key) const {
  const AssetEntry* entry = find(key);
  if (entry == nullptr) return std::nullopt;
  return decompress(entry->data);
}

Result<Asset> AssetCatalogue::answer(std::string_view path) const {
  // Cut before decoding, so an escaped %3F or %23 stays part of the file name.
  if (auto cut = path.find_first_of("?#"); cut != std::string_view::npos)
    path = path.substr(0, cut);
  if (ends_with(path, "/")) path.remove_suffix(1);
  std::string decoded = percent_decode(path);
  if (decoded.empty()) decoded = "index.html";
  if (decoded.front() == '/') decoded.erase(0, 1);
  const std::string base = "/" + decoded;
  // For "/docs/" the keys tried are "/docs", "/docs.html", "/docs/index.html" and then the front
  // page, which serves paths that name no file.
  for (const std::string& key :
       {base, base + ".html", base + "/index.html", std::string("/index.html")}) {
    if (find(key) == nullptr) continue;
    auto bytes = lookup(key);
    // A damaged entry ends the request here; the later keys are not tried.
    if (!bytes) return fail("asset " + key + " is damaged");
    std::string type = content_type_of(key, *bytes);
    return Asset{std::move(*bytes), std::move(type)};
  }
  return fail("asset not found: " + base);
}

}  // namespace quillet::shell
