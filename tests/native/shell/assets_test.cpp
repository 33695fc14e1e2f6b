/*
 * Packs small files into brotli streams, builds a catalogue over them and checks what request
 * paths and exact keys give back. The helper class owns the keys and streams, and its entries
 * point into that storage, so it stays alive beside the catalogue built from it. Requests go
 * through answer, which falls back to the page, while lookup has no fallback. The last tests cover
 * the catalogue built into the program and the decoding of percent escapes.
 */
#include "shell/assets.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <deque>

namespace quillet::shell {
namespace {

// A catalogue made the way the build makes it: every file one brotli stream.
class Catalogue {
 public:
  // A failed ASSERT leaves only this function, so the file would be missing from the catalogue
  // while the caller carried on.
  void add(std::string key, std::string plain) {
    std::string out(BrotliEncoderMaxCompressedSize(plain.size()) + 16, '\0');
    // Brotli reads this as the room available and overwrites it with the length written, which is
    // why the buffer is trimmed to it afterwards.
    size_t size = out.size();
    ASSERT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, plain.size(),
                                      reinterpret_cast<const uint8_t*>(plain.data()), &size,
                                      reinterpret_cast<uint8_t*>(out.data())));
    out.resize(size);
    m_keys.push_back(std::move(key));
    m_streams.push_back(std::move(out));
    m_entries.push_back(
        {m_keys.back(),
         {reinterpret_cast<const uint8_t*>(m_streams.back().data()), m_streams.back().size()}});
  }
  // Stores the bytes unpacked by nobody and unchecked, so a test can plant a stream that does not
  // decode.
  void add_raw(std::string key, std::string stream) {
    m_keys.push_back(std::move(key));
    m_streams.push_back(std::move(stream));
    m_entries.push_back(
        {m_keys.back(),
         {reinterpret_cast<const uint8_t*>(m_streams.back().data()), m_streams.back().size()}});
  }
  AssetCatalogue build() const { return AssetCatalogue(m_entries); }
  size_t stream_size(size_t i) const { return m_streams[i].size(); }

 private:
  // Deques keep their elements in place as more are added. In a vector, growth would move the
  // strings and leave earlier entries pointing at freed bytes. Copying the whole object has a
  // similar trap: the copied entries would still point into the original's streams.
  std::deque<std::string> m_keys;
  std::deque<std::string> m_streams;
  std::vector<AssetEntry> m_entries;
};

const std::string kPage = "<!doctype html><html lang=\"en\"><div id=\"app\"></div></html>";
// 5,020 bytes, nearly all one character, so the stream is far shorter than the file it unpacks to.
const std::string kModule = "export const x = 1;\n" + std::string(5000, ';');
const std::string kStyle = "body{margin:0}";
// Compressed already: its stream comes out longer than the file.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "\x01\x7f\xe3\x10\x99\x42\x00\xff";

Catalogue make() {
  Catalogue c;
  c.add("/index.html", kPage);
  c.add("/assets/index-AbCd1234.js", kModule);
  c.add("/assets/index-Zz_-9876.css", kStyle);
  c.add("/assets/look-left-Qw3rTy12.png", kPng);
  c.add("/assets/a b-12345678.css", "a{}");
  c.add("/docs/index.html", "<p>docs</p>");
  c.add("/about.html", "<p>about</p>");
  c.add("/favicon.svg", "<svg/>");
  return c;
}

// Queries and fragments are cut off, escapes are decoded, and "/docs" and "/about" find
// "/docs/index.html" and "/about.html". A path that matches nothing gets the page as text/html,
// even when it ends in .js.
TEST(AssetCatalogue, AnswersRequestsWithTheFileOrThePage) {
  const Catalogue c = make();
  const AssetCatalogue catalogue = c.build();
  const struct {
    const char* path;
    std::string bytes;
    const char* type;
  } kCases[] = {
      {"/", kPage, "text/html"},
      {"", kPage, "text/html"},
      {"/index.html", kPage, "text/html"},
      {"/index.html?x=1#/companion-list", kPage, "text/html"},
      {"/memo", kPage, "text/html"},  // no such file: the page
      {"/assets/missing-00000000.js", kPage, "text/html"},
      {"/assets/index-AbCd1234.js", kModule, "text/javascript"},
      {"/assets/index-Zz_-9876.css", kStyle, "text/css"},
      {"/assets/look-left-Qw3rTy12.png", kPng, "image/png"},
      {"/assets/a%20b-12345678.css", "a{}", "text/css"},
      {"/docs", "<p>docs</p>", "text/html"},
      {"/docs/", "<p>docs</p>", "text/html"},
      {"/about", "<p>about</p>", "text/html"},
      {"/favicon.svg", "<svg/>", "image/svg+xml"},
  };
  for (const auto& k : kCases) {
    SCOPED_TRACE(k.path);
    auto asset = catalogue.answer(k.path);
    ASSERT_TRUE(asset.has_value()) << asset.error().message;
    EXPECT_EQ(asset->bytes, k.bytes);
    EXPECT_EQ(asset->content_type, k.type);
  }
  // Index 3 is the PNG, the fourth file added by make(); adding a file ahead of it shifts this
  // index.
  EXPECT_GT(c.stream_size(3), kPng.size());
}

// Letter case and the leading slash both count, and a miss gives nullopt instead of the page.
TEST(AssetCatalogue, LooksUpExactKeysOnly) {
  const Catalogue c = make();
  const AssetCatalogue catalogue = c.build();
  EXPECT_EQ(catalogue.lookup("/index.html"), kPage);
  EXPECT_EQ(catalogue.lookup("/Index.html"), std::nullopt);
  EXPECT_EQ(catalogue.lookup("index.html"), std::nullopt);
  EXPECT_EQ(catalogue.lookup("/assets/index-AbCd1234.js"), kModule);
}

// With no "/index.html" there is nothing to fall back on, so unknown paths become errors. The
// damaged file has a matching key, yet it yields no bytes.
TEST(AssetCatalogue, FailsWithoutAPageAndRefusesADamagedStream) {
  Catalogue c;
  c.add("/assets/x-12345678.js", "1");
  c.add_raw("/assets/broken-12345678.js", "not brotli at all");
  const AssetCatalogue catalogue = c.build();
  EXPECT_FALSE(catalogue.answer("/").has_value());
  EXPECT_FALSE(catalogue.answer("/memo").has_value());
  EXPECT_EQ(catalogue.lookup("/assets/broken-12345678.js"), std::nullopt);
  EXPECT_FALSE(catalogue.answer("/assets/broken-12345678.js").has_value());
}

TEST(AssetCatalogue, TheBuiltInCatalogueHoldsThePage) {
  const AssetCatalogue catalogue(builtin_asset_entries());
  auto page = catalogue.answer("/");
  ASSERT_TRUE(page.has_value());
  EXPECT_EQ(page->content_type, "text/html");
  EXPECT_NE(page->bytes.find("<div id=\"app\">"), std::string::npos);
}

// A lone "%", non-hex digits and a cut-off "%4" stay as written, while three valid escapes in a
// row join into one UTF-8 character.
TEST(PercentDecode, KeepsMalformedEscapes) {
  EXPECT_EQ(percent_decode("a%20b"), "a b");
  EXPECT_EQ(percent_decode("%E2%9C%93"), "\xE2\x9C\x93");
  EXPECT_EQ(percent_decode("100%"), "100%");
  EXPECT_EQ(percent_decode("%zz%4"), "%zz%4");
}

}  // namespace
}  // namespace quillet::shell
