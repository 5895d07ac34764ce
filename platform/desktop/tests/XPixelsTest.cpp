#include "desktop/XPixels.h"

#include <gtest/gtest.h>

#include <vector>

namespace desktop {
namespace {

// A server image of `width` pixels whose rows are `stride` bytes apart, pixel (x, y) coloured
// from its position; bytes B, G, R, X as a little-endian 24-bit visual stores them.
std::vector<uint8_t> serverImage(int width, int height, size_t stride) {
  std::vector<uint8_t> data(stride * static_cast<size_t>(height), 0xEE);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t* p = data.data() + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * 4;
      p[0] = static_cast<uint8_t>(y);
      p[1] = static_cast<uint8_t>(x >> 8);
      p[2] = static_cast<uint8_t>(x);
      p[3] = 0;
    }
  }
  return data;
}

TEST(XPixelsTest, RowsAreReadWithTheirOwnStride) {
  struct TCase {
    int width;
    size_t stride;
  };
  // 1366 pixels: rows of 5464 bytes, and the padded rows some servers and drivers use.
  for (const TCase& c : {TCase{1366, 5464}, TCase{1366, 5504}, TCase{1366, 8192}, TCase{3, 16}}) {
    const int height = 5;
    auto data = serverImage(c.width, height, c.stride);
    TXImageLayout layout;
    layout.width = c.width;
    layout.height = height;
    layout.stride = c.stride;
    RgbaImage out(c.width, height);
    ASSERT_TRUE(convertXImage(data.data(), data.size(), layout, out, 0, 0)) << c.stride;
    for (int y = 0; y < height; ++y) {
      for (int x : {0, 1, c.width / 2, c.width - 1}) {
        const uint8_t* p = out.row(y) + static_cast<size_t>(x) * 4;
        ASSERT_EQ(p[0], static_cast<uint8_t>(x)) << c.stride << " " << x << "," << y;
        ASSERT_EQ(p[1], static_cast<uint8_t>(x >> 8));
        ASSERT_EQ(p[2], static_cast<uint8_t>(y));
        ASSERT_EQ(p[3], 0xFF);
      }
    }
  }
}

TEST(XPixelsTest, RefusesLayoutsItCannotReadSafely) {
  auto data = serverImage(4, 4, 16);
  RgbaImage out(4, 4);
  TXImageLayout layout;
  layout.width = 4;
  layout.height = 4;
  layout.stride = 16;
  TXImageLayout shortRows = layout;
  shortRows.stride = 12;
  TXImageLayout tooTall = layout;
  tooTall.height = 5;
  TXImageLayout sixteenBits = layout;
  sixteenBits.bitsPerPixel = 16;
  for (const auto& bad : {shortRows, tooTall, sixteenBits}) {
    EXPECT_FALSE(convertXImage(data.data(), data.size(), bad, out, 0, 0));
  }
  EXPECT_FALSE(convertXImage(nullptr, 0, layout, out, 0, 0));
}

TEST(XPixelsTest, OtherMasksAndPlacementAreHonoured) {
  // R, G, B, A in memory order with alpha (a depth-32 visual with red in the low byte).
  std::vector<uint8_t> data{10, 20, 30, 40, 50, 60, 70, 80};
  TXImageLayout layout;
  layout.width = 2;
  layout.height = 1;
  layout.stride = 8;
  layout.redMask = 0xFF;
  layout.greenMask = 0xFF00;
  layout.blueMask = 0xFF0000;
  layout.hasAlpha = true;
  RgbaImage out(3, 2);
  ASSERT_TRUE(convertXImage(data.data(), data.size(), layout, out, 2, 1));
  const uint8_t* p = out.row(1) + 8;
  EXPECT_EQ((std::vector<uint8_t>{p[0], p[1], p[2], p[3]}), (std::vector<uint8_t>{10, 20, 30, 40}));
  // The second pixel lies outside and is clipped; nothing else was written.
  EXPECT_EQ(out.row(0)[0], 0);
}

// An image placed wholly outside the target, or a target without pixels, copies nothing and
// addresses no row of the target.
TEST(XPixelsTest, AnImageOutsideTheTargetCopiesNothing) {
  auto data = serverImage(1, 3, 4);
  TXImageLayout layout;
  layout.width = 1;
  layout.height = 3;
  layout.stride = 4;
  struct TCase {
    int outWidth, outHeight, x, y;
  };
  for (const TCase& c : {TCase{0, 63, 64, -1}, TCase{0, 0, 0, 0}, TCase{4, 4, 4, 0}, TCase{4, 4, 0, -3},
                         TCase{4, 4, -1, 0}}) {
    RgbaImage out(c.outWidth, c.outHeight);
    const auto before = out.pixels;
    EXPECT_TRUE(convertXImage(data.data(), data.size(), layout, out, c.x, c.y)) << c.outWidth << " at " << c.x;
    EXPECT_EQ(out.pixels, before);
  }
}

TEST(XPixelsTest, TextsBecomeValidUtf8) {
  EXPECT_EQ(latin1ToUtf8("Gr\xFCn"), "Grün");
  struct TCase {
    const char* in;
    const char* out;
  };
  for (const TCase& c : {TCase{"plain", "plain"}, TCase{"Grün ✓", "Grün ✓"}, TCase{"a\xFF" "b", "a\xEF\xBF\xBD" "b"},
                         TCase{"\xC3", "\xEF\xBF\xBD"}, TCase{"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
                         TCase{"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"}}) {
    EXPECT_EQ(sanitizeUtf8(c.in), c.out) << c.in;
  }
}

}  // namespace
}  // namespace desktop
