// The loader's DXT decoding of levels smaller than a block: only the level's pixels are written.
#include <gtest/gtest.h>

#include <vector>

#include "core/quartex/QuartexDxtDecode.h"

namespace {

TEST(QuartexDxtDecode, LevelsBelowFourPixelsWriteOnlyTheirPixels) {
    // c0 pure red, c1 pure blue; pixel 0 takes c0, pixel 1 c1, pixel 4 (row 1) the third colour.
    const uint8_t dxt1[8] = {0x00, 0xF8, 0x1F, 0x00, 0b0100, 0b10, 0, 0};
    std::vector<uint32_t> pixels(2 + 4, 0x12345678);  // a 2 x 1 level, then guards
    QuartexDecodeDxtLevel(dxt1, 2, 1, false, pixels.data());
    EXPECT_EQ(pixels[0], 0xFFFF0000u);
    EXPECT_EQ(pixels[1], 0xFF0000FFu);
    for (size_t i = 2; i < pixels.size(); ++i) EXPECT_EQ(pixels[i], 0x12345678u) << i;

    // 1 x 2 with DXT5: alpha 200 over 100 in eight steps, pixel (0, 1) takes alpha index 2.
    uint8_t dxt5[16] = {200, 100, 0, 0x20, 0, 0, 0, 0};
    for (int k = 0; k < 8; ++k) dxt5[8 + k] = dxt1[k];
    std::vector<uint32_t> tall(2 + 4, 0x12345678);
    QuartexDecodeDxtLevel(dxt5, 1, 2, true, tall.data());
    EXPECT_EQ(tall[0], 0xC8FF0000u);
    // Alpha (6 x 200 + 100 + 3) / 7 = 186; colour (2 x red + blue + 1) / 3.
    EXPECT_EQ(tall[1], 0xBAAA0055u);
    for (size_t i = 2; i < tall.size(); ++i) EXPECT_EQ(tall[i], 0x12345678u) << i;
}

}  // namespace
