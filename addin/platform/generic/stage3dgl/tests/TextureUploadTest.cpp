// Uploads brought to a level's size and storage before GL sees them: padding, cutting, flipping,
// conversion, and sources whose rows are too short.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/Bitmap3D/testing/RecordingContext3D.h"
#include "platform/generic/stage3dgl/TextureOpenGL.h"

namespace {

struct Level {
    const uint8_t* pixels;
    uint8_t* owned;
    ~Level() { std::free(owned); }
};

TEST(TextureUpload, LevelsArePaddedCutFlippedAndConverted) {
    RecordingContext3D c;
    Context3DTexture* t = c.CreateTexture(128, 128, kFormatBgra, false, 0);
    // 200 x 200 source, each pixel's bytes from its position.
    std::vector<uint8_t> source(200 * 200 * 4);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 200; ++x) {
            uint8_t* p = &source[(size_t(y) * 200 + x) * 4];
            p[0] = uint8_t(x), p[1] = uint8_t(y), p[2] = 7, p[3] = 255;
        }
    Level padded{nullptr, nullptr};
    padded.pixels = PrepareLevel(*t, source.data(), 800, kFormatBgra, 100, 100, false, 128, 128, padded.owned);
    ASSERT_NE(padded.pixels, nullptr);
    EXPECT_EQ(padded.pixels[(size_t(99) * 128 + 99) * 4], 99);
    EXPECT_EQ(padded.pixels[(size_t(99) * 128 + 99) * 4 + 1], 99);
    EXPECT_EQ(padded.pixels[(size_t(50) * 128 + 100) * 4 + 3], 0) << "28 padding columns";
    EXPECT_EQ(padded.pixels[(size_t(127) * 128 + 3) * 4 + 3], 0) << "28 padding rows";

    Level cut{nullptr, nullptr};
    cut.pixels = PrepareLevel(*t, source.data(), 800, kFormatBgra, 200, 200, false, 128, 128, cut.owned);
    ASSERT_NE(cut.pixels, nullptr);
    EXPECT_EQ(cut.pixels[(size_t(127) * 128 + 127) * 4], 127);

    Level flipped{nullptr, nullptr};
    flipped.pixels = PrepareLevel(*t, source.data(), 800, kFormatBgra, 128, 128, true, 128, 128, flipped.owned);
    ASSERT_NE(flipped.pixels, nullptr);
    EXPECT_EQ(flipped.pixels[1], 127) << "the last source row becomes row 0";
    EXPECT_EQ(flipped.pixels[(size_t(127) * 128) * 4 + 1], 0);

    Level tight{nullptr, nullptr};
    tight.pixels = PrepareLevel(*t, source.data(), 512, kFormatBgra, 128, 128, false, 128, 128, tight.owned);
    EXPECT_EQ(tight.pixels, source.data()) << "a tight source is handed on as it is";
    EXPECT_EQ(tight.owned, nullptr);

    uint8_t* none = nullptr;
    EXPECT_EQ(PrepareLevel(*t, source.data(), 100, kFormatBgra, 100, 100, false, 128, 128, none), nullptr)
        << "rows shorter than the pixels read";
    EXPECT_EQ(PrepareLevel(*t, source.data(), -800, kFormatBgra, 100, 100, false, 128, 128, none), nullptr);
    EXPECT_EQ(PrepareLevel(*t, nullptr, 800, kFormatBgra, 100, 100, false, 128, 128, none), nullptr);

    Context3DTexture* floats = c.CreateTexture(4, 4, kFormatRgbaFloat, false, 0);
    Level converted{nullptr, nullptr};
    converted.pixels = PrepareLevel(*floats, source.data(), 800, kFormatBgra, 4, 4, false, 4, 4, converted.owned);
    ASSERT_NE(converted.pixels, nullptr);
    float red;
    std::memcpy(&red, converted.pixels, 4);
    EXPECT_FLOAT_EQ(red, 7.0f / 255.0f);
    floats->Release();
    t->Release();
}

// Blocks go to GL unchanged, so they are taken only by a texture with blocks of their size: a
// block source given to a 32-bit texture or DXT1 blocks given to a DXT5 texture would have GL read
// past them.
TEST(TextureUpload, BlocksPassOnlyIntoTexturesOfTheirBlockSize) {
    RecordingContext3D c;
    std::vector<uint8_t> blocks(4 * 8, 0x5a);
    struct Row {
        int32_t textureFormat, sourceFormat;
        bool passes;
    };
    const Row rows[] = {
        {kFormatCompressed, kFormatCompressed, true},       {kFormatCompressedSRGB, kFormatCompressed, true},
        {kFormatCompressedAlpha, kFormatCompressed, false}, {kFormatBgra, kFormatCompressed, false},
        {kFormatBgra, kFormatCompressedSRGB, false},        {kFormatBgrPacked565, kFormatCompressedAlphaSRGB, false}};
    for (const Row& row : rows) {
        Context3DTexture* t = c.CreateTexture(8, 8, row.textureFormat, false, 0);
        Level level{nullptr, nullptr};
        level.pixels = PrepareLevel(*t, blocks.data(), 16, row.sourceFormat, 8, 8, false, 8, 8, level.owned);
        EXPECT_EQ(level.pixels == blocks.data(), row.passes) << row.textureFormat << " " << row.sourceFormat;
        if (!row.passes) EXPECT_EQ(level.pixels, nullptr);
        t->Release();
    }
}

}  // namespace
