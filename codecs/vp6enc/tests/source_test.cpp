// Every accepted input layout converts to the 4:2:0 source picture, with the known colours,
// row orders and padding.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "vp6enc/yv12source.h"

namespace vp6enc {
namespace {

struct Vp6Converter : ::testing::Test {
  void SetUp() override {
    InitCCLib();
    ASSERT_EQ(YV12SourceInit(&state), 0);
  }
  void TearDown() override { YV12SourceDelete(state); }
  int Convert(uint32_t fourcc, int bits, const std::vector<uint8_t>& pixels, int width, int height) {
    if (YV12Source_Resize(width, height, &image, state) != 0) return -1;
    return YV12Source_Convert(fourcc, bits, pixels.data(), &image, state);
  }
  uint8_t Y(int x, int y) const { return image.y[static_cast<intptr_t>(y) * image.lumaStride + x]; }
  uint8_t U(int x, int y) const { return image.u[static_cast<intptr_t>(y) * image.chromaStride + x]; }
  uint8_t V(int x, int y) const { return image.v[static_cast<intptr_t>(y) * image.chromaStride + x]; }
  uint8_t A(int x, int y) const { return image.alpha[static_cast<intptr_t>(y) * image.lumaStride + x]; }
  YV12SourceState* state = nullptr;
  SourceImage image{};
};

// Known colours through the fixed-point tables (16.5 and 128.5 offsets folded in).
struct Colour {
  uint8_t r, g, b;
  uint8_t y, u, v;
};
const Colour kColours[] = {
    {0, 0, 0, 16, 128, 128},       {255, 255, 255, 235, 128, 128}, {255, 0, 0, 82, 90, 240},
    {0, 255, 0, 145, 54, 34},      {0, 0, 255, 41, 240, 110},
};

TEST_F(Vp6Converter, Rgb32IsBlueGreenRedAlpha) {
  for (const Colour& c : kColours) {
    std::vector<uint8_t> pixels;
    for (int i = 0; i < 16 * 16; ++i) pixels.insert(pixels.end(), {c.b, c.g, c.r, 77});
    ASSERT_EQ(Convert(0, 32, pixels, 16, 16), 0);
    EXPECT_NEAR(Y(3, 3), c.y, 1) << int(c.r) << "," << int(c.g) << "," << int(c.b);
    EXPECT_NEAR(U(1, 1), c.u, 1);
    EXPECT_NEAR(V(1, 1), c.v, 1);
    ASSERT_NE(image.alpha, nullptr);
    EXPECT_EQ(A(5, 5), 77);
  }
}

TEST_F(Vp6Converter, Rgb24IsRedGreenBlueWithPaddedRows) {
  // Five pixels a row: 15 bytes and one pad byte.
  const Colour& red = kColours[2];
  std::vector<uint8_t> pixels;
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 5; ++x) pixels.insert(pixels.end(), {red.r, red.g, red.b});
    pixels.push_back(0xEE);
  }
  ASSERT_EQ(Convert(MakeFourcc('D', 'I', 'B', ' '), 24, pixels, 5, 4), 0);
  EXPECT_EQ(image.lumaWidth, 16);
  for (int x = 0; x < 16; ++x) EXPECT_NEAR(Y(x, 2), red.y, 1) << x;  // padded by the last column
  EXPECT_NEAR(V(1, 1), red.v, 1);
  EXPECT_EQ(image.alpha, nullptr);
}

TEST_F(Vp6Converter, NegativeHeightGivesTheSameSourceAsBottomUpRows) {
  std::vector<uint8_t> bottomUp, topDown;
  for (int y = 0; y < 20; ++y) {
    for (int x = 0; x < 16; ++x) {
      const uint8_t v = static_cast<uint8_t>(y * 12);
      bottomUp.insert(bottomUp.end(), {v, v, v, 0});
    }
  }
  for (int y = 19; y >= 0; --y) topDown.insert(topDown.end(), bottomUp.begin() + y * 64, bottomUp.begin() + y * 64 + 64);
  ASSERT_EQ(Convert(0, 32, bottomUp, 16, 20), 0);
  std::vector<uint8_t> first;
  for (int y = 0; y < 32; ++y) first.push_back(Y(0, y));
  ASSERT_EQ(Convert(0, 32, topDown, 16, -20), 0);
  for (int y = 0; y < 32; ++y) EXPECT_EQ(Y(0, y), first[y]) << y;
}

TEST_F(Vp6Converter, PackedYuvByteOrders) {
  struct Case {
    uint32_t fourcc;
    uint8_t bytes[4];
  };
  // Y0 = 10, Y1 = 20, U = 100, V = 200 in each layout.
  const Case cases[] = {{MakeFourcc('Y', 'U', 'Y', '2'), {10, 100, 20, 200}},
                        {MakeFourcc('U', 'Y', 'V', 'Y'), {100, 10, 200, 20}},
                        {MakeFourcc('Y', 'V', 'Y', 'U'), {10, 200, 20, 100}}};
  for (const Case& c : cases) {
    std::vector<uint8_t> pixels;
    for (int i = 0; i < 8 * 16; ++i) pixels.insert(pixels.end(), c.bytes, c.bytes + 4);
    ASSERT_EQ(Convert(c.fourcc, 16, pixels, 16, 16), 0);
    EXPECT_EQ(Y(0, 0), 10);
    EXPECT_EQ(Y(1, 0), 20);
    EXPECT_EQ(U(0, 0), 100);
    EXPECT_EQ(V(0, 0), 200);
  }
}

TEST_F(Vp6Converter, PlanarLayoutsSwapChromaAndReverseRows) {
  std::vector<uint8_t> pixels(16 * 16 + 2 * 64);
  for (int y = 0; y < 16; ++y) std::memset(&pixels[y * 16], y, 16);
  std::memset(&pixels[256], 50, 64);
  std::memset(&pixels[320], 150, 64);
  ASSERT_EQ(Convert(MakeFourcc('I', '4', '2', '0'), 12, pixels, 16, 16), 0);
  // Exactly the rounded size: the description points into the caller's pixels, last row first.
  EXPECT_EQ(image.y, pixels.data() + 15 * 16);
  EXPECT_EQ(Y(0, 0), 15);
  EXPECT_EQ(U(0, 0), 50);
  EXPECT_EQ(V(0, 0), 150);
  for (uint32_t vFirst : {MakeFourcc('Y', 'V', '1', '2'), MakeFourcc('Y', '1', '2', 'I')}) {
    ASSERT_EQ(Convert(vFirst, 12, pixels, 16, 16), 0);
    EXPECT_EQ(U(0, 0), 150);
    EXPECT_EQ(V(0, 0), 50);
  }
}

TEST_F(Vp6Converter, SmallerInputIsPaddedWithItsLastRowAndColumn) {
  std::vector<uint8_t> pixels(100 * 100 + 2 * 50 * 50, 128);
  for (int y = 0; y < 100; ++y) {
    for (int x = 0; x < 100; ++x) pixels[y * 100 + x] = static_cast<uint8_t>(x + y);
  }
  ASSERT_EQ(Convert(MakeFourcc('I', '4', '2', '0'), 12, pixels, 100, 100), 0);
  EXPECT_EQ(image.lumaWidth, 112);
  EXPECT_EQ(image.lumaHeight, 112);
  // Source row 0 is the input's last row (y = 99).
  EXPECT_EQ(Y(0, 0), 99);
  EXPECT_EQ(Y(111, 0), Y(99, 0));
  EXPECT_EQ(Y(5, 111), Y(5, 99));
  EXPECT_EQ(Y(5, 99), 5);
}

TEST_F(Vp6Converter, Yv16KeepsEverySecondChromaRowAndYvu9Replicates) {
  std::vector<uint8_t> yv16(16 * 16 + 2 * 8 * 16);
  for (int y = 0; y < 16; ++y) {
    std::memset(&yv16[256 + y * 8], 100 + y, 8);  // V rows
    std::memset(&yv16[384 + y * 8], 10 + y, 8);   // U rows
  }
  ASSERT_EQ(Convert(MakeFourcc('Y', 'V', '1', '6'), 16, yv16, 16, 16), 0);
  EXPECT_EQ(V(0, 0), 115);
  EXPECT_EQ(V(0, 1), 113);
  EXPECT_EQ(U(0, 7), 11);
  std::vector<uint8_t> yvu9(16 * 16 + 2 * 4 * 4);
  for (int i = 0; i < 16; ++i) {
    yvu9[256 + i] = static_cast<uint8_t>(i);        // V
    yvu9[256 + 16 + i] = static_cast<uint8_t>(200 + i);  // U
  }
  ASSERT_EQ(Convert(MakeFourcc('Y', 'V', 'U', '9'), 9, yvu9, 16, 16), 0);
  // Chroma row 0 is the last 4:2:0 row, made from the last quarter-size row (samples 12..15).
  EXPECT_EQ(V(0, 0), 12);
  EXPECT_EQ(V(1, 0), 12);
  EXPECT_EQ(V(2, 0), 13);
  EXPECT_EQ(U(7, 7), 203);
}

TEST_F(Vp6Converter, AlphaPlaneFormatAndUnknownCompression) {
  std::vector<uint8_t> o2ya(16 * 16 * 2 + 2 * 64, 0);
  std::memset(o2ya.data(), 33, 256);
  ASSERT_EQ(Convert(MakeFourcc('O', '2', 'Y', 'A'), 20, o2ya, 16, 16), 0);
  ASSERT_NE(image.alpha, nullptr);
  EXPECT_EQ(A(3, 3), 33);
  EXPECT_EQ(Convert(MakeFourcc('H', '2', '6', '4'), 12, o2ya, 16, 16), 1);
  EXPECT_EQ(YV12Source_CanConvert(0, 16), 0);
  EXPECT_EQ(YV12Source_CanConvert(MakeFourcc('Y', 'V', 'U', '9'), 1), 1);
}

TEST_F(Vp6Converter, AlphaPictureLeavesTheCallersPixelsAlone) {
  std::vector<uint8_t> pixels(16 * 16 * 3 / 2, 90);
  const std::vector<uint8_t> copy = pixels;
  ASSERT_EQ(Convert(MakeFourcc('I', '4', '2', '0'), 12, pixels, 16, 16), 0);
  SourceImage alpha;
  YV12Source_MakeAlphaPicture(&image, &alpha, state);
  EXPECT_EQ(alpha.y[0], 255);
  EXPECT_EQ(alpha.u[0], 0);
  EXPECT_EQ(pixels, copy);
}

}  // namespace
}  // namespace vp6enc
