// A Quartex texture loaded as an image: the preview's size and transparency, the three encodings
// of a block format side by side with the levels below level 0, a cube's faces, empty areas left
// filled, and the loader's decode of such a file.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "QuartexWriter.h"
#include "core/player/LoadedImage.h"
#include "core/quartex/QuartexDxtDecode.h"
#include "core/quartex/QuartexImageReader.h"
#include "core/sobject/SBitmap.h"

namespace {

// One solid DXT1 colour (5-6-5) per block of a level, opaque.
std::string SolidDxt1(uint32_t w, uint32_t h, uint16_t colour, bool alpha) {
    std::string blocks;
    const uint32_t n = std::max(1u, w / 4) * std::max(1u, h / 4);
    for (uint32_t b = 0; b < n; ++b) {
        if (alpha) blocks += std::string("\xFF\xFF\0\0\0\0\0\0", 8);  // alpha 255 everywhere
        blocks += {char(colour), char(colour >> 8), char(colour), char(colour >> 8), 0, 0, 0, 0};
    }
    return blocks;
}

uint32_t Pixel(SBitmap& bitmap, int32_t x, int32_t y) {
    uint32_t p;
    std::memcpy(&p, bitmap.GetBits() + int64_t(y) * bitmap.GetRowBytes() + int64_t(x) * 4, 4);
    return p;
}

constexpr uint32_t kRed = 0xFFFF0000u, kBlue = 0xFF0000FFu, kWhite = 0xFFFFFFFFu;

TEST(QuartexImageReader, BlockFormatsShowTheirEncodingsSideBySide) {
    // 16 x 16, five levels: DXT red on every level but blue level 1; PVRTC and ETC1 absent, so their
    // places stay white.
    QuartexWriter w;
    w.format = kQuartexCompressedRaw;
    w.log2Width = w.log2Height = 4;
    w.levels = 5;
    for (uint32_t level = 0; level < 5; ++level) {
        const uint32_t side = 16 >> level;
        w.chunks.push_back(SolidDxt1(side, side, level == 1 ? 0x001F : 0xF800, false));
        w.chunks.push_back("");
        w.chunks.push_back("");
    }
    const std::string bytes = w.Bytes();
    SBitmap bitmap;
    QuartexImageReader reader(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &bitmap, nullptr);
    int32_t width = 0, height = 0;
    bool transparent = true;
    ASSERT_TRUE(reader.GetInfo(&width, &height, &transparent));
    EXPECT_EQ(width, 48);
    EXPECT_EQ(height, 24);
    EXPECT_FALSE(transparent);
    ASSERT_TRUE(reader.Decode());
    ASSERT_EQ(bitmap.GetWidth(), 48);
    bitmap.LockBits(false);
    const struct {
        int32_t x, y;
        uint32_t colour;
        const char* what;
    } probes[] = {
        {0, 0, kRed, "level 0"},
        {15, 15, kRed, "level 0's corner"},
        {0, 16, kBlue, "level 1"},
        {7, 23, kBlue, "level 1's corner"},
        {8, 16, kRed, "level 2 beside it"},
        {12, 16, kRed, "level 3"},
        {14, 16, kRed, "level 4"},
        {15, 16, kWhite, "after the last level"},
        {16, 0, kWhite, "no PVRTC"},
        {40, 20, kWhite, "no ETC1"},
    };
    for (const auto& p : probes) EXPECT_EQ(Pixel(bitmap, p.x, p.y), p.colour) << p.what;
    bitmap.UnlockBits();
}

TEST(QuartexImageReader, CubeFacesSitAroundTheirLevel) {
    // An 8 x 8 cube of raw DXT5 blocks, one level, each face its own colour: the preview is
    // 8 x 3 x 4 wide, 3 x 8 + 3 x 4 high and transparent.
    const uint16_t colours[6] = {0xF800, 0x07E0, 0x001F, 0xFFE0, 0x07FF, 0xF81F};
    QuartexWriter w;
    w.format = kQuartexCompressedAlphaRaw;
    w.cube = true;
    for (uint16_t colour : colours) {
        w.chunks.push_back(SolidDxt1(8, 8, colour, true));
        w.chunks.push_back("");
        w.chunks.push_back("");
    }
    const std::string bytes = w.Bytes();
    SBitmap bitmap;
    QuartexImageReader reader(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &bitmap, nullptr);
    int32_t width = 0, height = 0;
    bool transparent = false;
    ASSERT_TRUE(reader.GetInfo(&width, &height, &transparent));
    EXPECT_EQ(width, 96);
    EXPECT_EQ(height, 36);
    EXPECT_TRUE(transparent);
    ASSERT_TRUE(reader.Decode());
    bitmap.LockBits(false);
    // Faces at (0, B), (2B, B), (B, 2B), (B, 0), (3B, B), (B, B) with B = 8.
    const int32_t at[6][2] = {{0, 8}, {16, 8}, {8, 16}, {8, 0}, {24, 8}, {8, 8}};
    for (int face = 0; face < 6; ++face) {
        std::vector<uint32_t> want(64);
        const std::string blocks = SolidDxt1(8, 8, colours[face], true);
        QuartexDecodeDxtLevel(reinterpret_cast<const uint8_t*>(blocks.data()), 8, 8, true, want.data());
        EXPECT_EQ(Pixel(bitmap, at[face][0] + 3, at[face][1] + 5), want[5 * 8 + 3]) << "face " << face;
    }
    EXPECT_EQ(Pixel(bitmap, 0, 0), 0u) << "transparent where no face is";
    bitmap.UnlockBits();
}

TEST(QuartexImageReader, OtherFormatsAndBrokenFilesAndTheLoader) {
    // A 16-bit format gets its computed size and nothing drawn.
    QuartexWriter raw565;
    raw565.format = kQuartexRGB565Raw;
    raw565.chunks = {std::string(8 * 8 * 2, '\x11')};
    const std::string bytes = raw565.Bytes();
    SBitmap bitmap;
    QuartexImageReader reader(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &bitmap, nullptr);
    int32_t width = 0, height = 0;
    bool transparent = true;
    ASSERT_TRUE(reader.GetInfo(&width, &height, &transparent));
    EXPECT_EQ(width, 8);
    EXPECT_EQ(height, 12);
    EXPECT_TRUE(reader.Decode());

    // A file that does not decode is no image.
    QuartexWriter broken;
    broken.chunks = {std::string(7, '\0'), "", ""};
    const std::string brokenBytes = broken.Bytes();
    QuartexImageReader refused(reinterpret_cast<const uint8_t*>(brokenBytes.data()), brokenBytes.size(), &bitmap,
                               nullptr);
    EXPECT_FALSE(refused.GetInfo(&width, &height, &transparent));

    // The loader recognises the container and shows its preview.
    QuartexWriter texture;
    texture.chunks = {SolidDxt1(8, 8, 0xF800, false), "", ""};
    const std::string file = texture.Bytes();
    auto shown = LoadedImage::Decode(nullptr, reinterpret_cast<const uint8_t*>(file.data()), int32_t(file.size()));
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->GetWidth(), 24);
    EXPECT_EQ(shown->GetHeight(), 12);
    EXPECT_EQ(
        LoadedImage::Decode(nullptr, reinterpret_cast<const uint8_t*>(brokenBytes.data()), int32_t(brokenBytes.size())),
        nullptr);
}

}  // namespace
