// Rectangles, the tiling of a frame, the 24-bit conversion and the loop's pacing.
#include "media_screen/FrameConverter.h"
#include "media_screen/MacScreenCamera.h"
#include "media_screen/ScreenRect.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using std::chrono::milliseconds;

TEST(ScreenGeometryTest, RectanglesOverlapWithInclusiveBounds) {
  const SRECT a{0, 10, 0, 10};
  struct TCase {
    SRECT b;
    bool overlap;
    SRECT intersection;
  };
  for (const TCase& c : {TCase{{5, 15, 5, 15}, true, {5, 10, 5, 10}}, TCase{{10, 20, 10, 20}, true, {10, 10, 10, 10}},
                         TCase{{11, 20, 0, 10}, false, SRECT::Empty()}, TCase{SRECT::Empty(), false, SRECT::Empty()},
                         TCase{{2, 3, -5, 50}, true, {2, 3, 0, 10}}}) {
    EXPECT_EQ(RectsOverlap(a, c.b), c.overlap);
    EXPECT_EQ(RectIntersect(a, c.b), c.intersection);
  }
  EXPECT_TRUE(SRECT::Empty().empty());
  EXPECT_EQ(SRECT::FromRect({10, 20, 30, 40}), (SRECT{10, 40, 20, 60}));
}

TEST(ScreenGeometryTest, FramesAreTiledByWidth) {
  struct TCase {
    long width, height;
    int64_t columns, rows, tileWidth, lastColumnWidth, lastRowHeight;
  };
  for (const TCase& c : {TCase{1920, 1080, 15, 17, 128, 128, 56}, TCase{500, 300, 8, 5, 64, 52, 44},
                         TCase{512, 64, 4, 1, 128, 128, 64}}) {
    ScreenDataBlockList* tiles = nullptr;
    ASSERT_TRUE(CScreenCamera::SetupBlocks(c.width, c.height, 0, tiles));
    EXPECT_EQ(tiles->columns, c.columns);
    EXPECT_EQ(tiles->rows, c.rows);
    EXPECT_EQ(tiles->tileWidth, c.tileWidth);
    EXPECT_EQ(tiles->GetBlock(c.rows - 1, c.columns - 1)->width, c.lastColumnWidth);
    EXPECT_EQ(tiles->GetBlock(c.rows - 1, c.columns - 1)->height, c.lastRowHeight);
    if (c.rows > 1) EXPECT_EQ(tiles->GetBlock(1, 1)->offset, 64 * c.width * 3 + c.tileWidth * 3);
    EXPECT_EQ(tiles->GetBlock(c.rows, 0), nullptr);
    ScreenDataBlockList::Release(tiles);
  }
  ScreenDataBlockList* none = nullptr;
  EXPECT_FALSE(CScreenCamera::SetupBlocks(0, 10, 0, none));
  ScreenDataBlockList::Release(none);
}

TEST(ScreenGeometryTest, TwentyFourBitRowsKeepTheEncodersStride) {
  // 1366 pixels: 4098 bytes of pixels in rows of 4100, the length the encoder reads.
  const int width = 1366, height = 70;
  const size_t stride = 4100;
  std::vector<uint8_t> rgba(static_cast<size_t>(width) * 4 * height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t* p = rgba.data() + (static_cast<size_t>(y) * width + x) * 4;
      p[0] = static_cast<uint8_t>(x);
      p[1] = static_cast<uint8_t>(y);
      p[2] = static_cast<uint8_t>(x >> 8);
      p[3] = 0xFF;
    }
  }
  ScreenDataBlockList* tiles = nullptr;
  ASSERT_TRUE(CScreenCamera::SetupBlocks(width, height, static_cast<long>(stride - width * 3), tiles));
  std::vector<uint8_t> frame(stride * height, 0xEE);
  ASSERT_TRUE(ConvertRgbaTo24(rgba.data(), static_cast<size_t>(width) * 4, width, height, *tiles, frame.data(), frame.size()));
  for (int y : {0, 1, 63, 64, 69}) {
    for (int x : {0, 1, 1279, 1280, 1365}) {
      const uint8_t* p = frame.data() + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * 3;
      ASSERT_EQ(p[0], static_cast<uint8_t>(x)) << x << "," << y;
      ASSERT_EQ(p[1], static_cast<uint8_t>(y));
      ASSERT_EQ(p[2], static_cast<uint8_t>(x >> 8));
    }
  }
  // The two padding bytes of every row are left alone.
  EXPECT_EQ(frame[4098], 0xEE);
  EXPECT_EQ(frame[stride * (height - 1) + 4099], 0xEE);
  EXPECT_TRUE(tiles->GetBlock(1, 10)->buffer);
  // A frame too short for the tiles is refused whole.
  std::vector<uint8_t> small(stride * (height - 1));
  EXPECT_FALSE(ConvertRgbaTo24(rgba.data(), static_cast<size_t>(width) * 4, width, height, *tiles, small.data(), small.size()));
  EXPECT_FALSE(ConvertRgbaTo24(rgba.data(), static_cast<size_t>(width) * 4, width, height - 1, *tiles, frame.data(), frame.size()));
  ScreenDataBlockList::Release(tiles);
}

TEST(ScreenGeometryTest, LoopSleepsTheRestOfTheInterval) {
  struct TCase {
    bool bitmapOnly;
    int interval, elapsed;
    bool key;
    size_t size;
    int sleep;
  };
  for (const TCase& c : {TCase{false, 125, 30, false, 1000, 25}, TCase{false, 500, 30, false, 1000, 400},
                         TCase{false, 100, 0, false, 0, 0}, TCase{false, 125, 0, true, 10, 500},
                         TCase{false, 125, 0, false, 50001, 500}, TCase{false, 125, 0, false, 50000, 25},
                         TCase{true, 125, 30, false, 0, 100}, TCase{true, 500, 30, false, 0, 470},
                         TCase{true, 125, 200, true, 0, 100}}) {
    EXPECT_EQ(CScreenCamera::SleepAfterFrame(c.bitmapOnly, milliseconds(c.interval), milliseconds(c.elapsed), c.key, c.size),
              milliseconds(c.sleep))
        << c.interval << " " << c.elapsed;
  }
}

}  // namespace
