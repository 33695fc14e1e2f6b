#include "shell/manifest.h"

#include <gtest/gtest.h>

#include <string_view>

namespace quillet::shell {
namespace {

uint32_t big_endian(std::span<const uint8_t> bytes, size_t at) {
  return uint32_t{bytes[at]} << 24 | uint32_t{bytes[at + 1]} << 16 | uint32_t{bytes[at + 2]} << 8 |
         uint32_t{bytes[at + 3]};
}

TEST(BuiltinIconSet, HoldsEverySizeAsAPngOfThatSize) {
  const std::vector<IconImage> set = builtin_icon_set();
  std::vector<int> sizes;
  for (const IconImage& image : set) {
    sizes.push_back(image.size);
    ASSERT_GT(image.png.size(), 33u) << image.size;
    EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(image.png.data()), 8),
              "\x89PNG\r\n\x1a\n")
        << image.size;
    // The header chunk: width and height, 8-bit RGBA (colour type 6), so edges stay soft.
    EXPECT_EQ(big_endian(image.png, 16), static_cast<uint32_t>(image.size));
    EXPECT_EQ(big_endian(image.png, 20), static_cast<uint32_t>(image.size));
    EXPECT_EQ(image.png[24], 8) << image.size;
    EXPECT_EQ(image.png[25], 6) << image.size;
  }
  EXPECT_EQ(sizes, (std::vector<int>{16, 22, 24, 32, 48, 64, 128, 256}));
}

TEST(BuiltinIconSet, CarriesItsDrawingAsAStandaloneSvg) {
  const std::span<const uint8_t> svg = builtin_icon_svg();
  const std::string_view text(reinterpret_cast<const char*>(svg.data()), svg.size());
  EXPECT_TRUE(text.starts_with("<?xml")) << text.substr(0, 40);
  EXPECT_NE(text.find("<svg"), std::string_view::npos);
  // Pasted in: a theme's loader has no folder to resolve an inclusion against.
  EXPECT_EQ(text.find("<xi:include"), std::string_view::npos);
}

}  // namespace
}  // namespace quillet::shell
