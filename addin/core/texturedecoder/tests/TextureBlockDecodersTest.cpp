// The texture block decoders: ETC1 against etc1tool's own decoding of what it encoded, and
// hand-computed vectors for the ETC2 modes, EAC alpha and PVRTC.
#include <gtest/gtest.h>

#include <png.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "core/texturedecoder/TextureBlockDecoders.h"
#include "platform/testing/TempFolder.h"
#include "testpeers/runprogram.h"

namespace {

using Pixels = std::vector<uint8_t>;

void Append(png_structp png, png_bytep data, png_size_t length) {
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), length);
}
void NoFlush(png_structp) {}

std::string RgbPng(int width, int height) {
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &out, Append, NoFlush);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE,
                 PNG_FILTER_TYPE_BASE);
    png_write_info(png, info);
    std::vector<png_byte> row(static_cast<size_t>(width) * 3);
    uint32_t state = 7;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            state = state * 1664525u + 1013904223u;
            row[x * 3] = static_cast<png_byte>(x * 19 + (state >> 28));
            row[x * 3 + 1] = static_cast<png_byte>(255 - y * 23);
            row[x * 3 + 2] = static_cast<png_byte>((x * y * 7) ^ (state >> 24));
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

// RGB rows of a PNG file.
Pixels ReadRgb(const std::string& path, int* width, int* height) {
    FILE* file = std::fopen(path.c_str(), "rb");
    EXPECT_NE(file, nullptr) << path;
    if (file == nullptr) return {};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, file);
    png_read_info(png, info);
    png_set_strip_alpha(png);
    png_read_update_info(png, info);
    *width = static_cast<int>(png_get_image_width(png, info));
    *height = static_cast<int>(png_get_image_height(png, info));
    Pixels rgb(static_cast<size_t>(*width) * *height * 3);
    std::vector<png_bytep> rows;
    for (int y = 0; y < *height; ++y) rows.push_back(&rgb[static_cast<size_t>(y) * *width * 3]);
    png_read_image(png, rows.data());
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return rgb;
}

quenth::testpeers::ProgramResult Etc1tool(const std::vector<std::string>& arguments) {
    std::vector<std::string> command = {"/usr/bin/etc1tool"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    auto result = quenth::testpeers::RunProgram(command, std::chrono::seconds(60));
    EXPECT_EQ(result.exit_code, 0) << result.Describe();
    return result;
}

TEST(TextureBlockDecodersTest, Etc1MatchesEtc1tool) {
    for (auto [width, height] : {std::pair{16, 8}, std::pair{13, 9}, std::pair{6, 2}, std::pair{2, 2}}) {
        SCOPED_TRACE(::testing::Message() << width << "x" << height);
        TempFolder folder;
        folder.Write("in.png", RgbPng(width, height));
        const std::string base = folder.path() + "/";
        Etc1tool({base + "in.png", "--encode", "-o", base + "in.pkm"});
        Etc1tool({base + "in.pkm", "--decode", "-o", base + "out.png"});
        const std::string pkm = folder.Read("in.pkm");
        ASSERT_EQ(pkm.substr(0, 6), "PKM 10");
        const auto* blocks = reinterpret_cast<const uint8_t*>(pkm.data()) + 16;
        ASSERT_EQ(pkm.size() - 16, static_cast<size_t>((width + 3) / 4 * ((height + 3) / 4) * 8));
        int w = 0, h = 0;
        const Pixels expected = ReadRgb(base + "out.png", &w, &h);
        ASSERT_EQ(w, width);
        ASSERT_EQ(h, height);
        Pixels ours(static_cast<size_t>(width) * height * 4, 0x11);
        DecodeEtc1Blocks(blocks, ours.data(), width, height, 0);
        for (int i = 0; i < width * height; ++i) {
            ASSERT_EQ(ours[i * 4 + 2], expected[i * 3]) << i;
            ASSERT_EQ(ours[i * 4 + 1], expected[i * 3 + 1]) << i;
            ASSERT_EQ(ours[i * 4 + 0], expected[i * 3 + 2]) << i;
            ASSERT_EQ(ours[i * 4 + 3], 255) << i;
        }
        // A second image as alpha: only the alpha bytes change, to its green.
        Pixels alpha = ours;
        DecodeEtc1Blocks(blocks, alpha.data(), width, height, 1);
        for (int i = 0; i < width * height; ++i) {
            ASSERT_EQ(alpha[i * 4 + 3], expected[i * 3 + 1]);
            ASSERT_EQ(std::memcmp(&alpha[i * 4], &ours[i * 4], 3), 0);
        }
    }
}

// A differential block: red 31 with delta +3, green 16 and blue 8 with delta 0, tables 0, no flip;
// every pixel index 0 (+2) but pixel (3, 0), index 3 (-8).
const uint8_t kOverflowingRed[8] = {31 << 3 | 3, 16 << 3, 8 << 3, 0x02, 0x10, 0x00, 0x10, 0x00};

TEST(TextureBlockDecodersTest, Etc1TakesTheDifferentialSumModulo32) {
    Pixels out(4 * 4 * 4);
    DecodeEtc1Blocks(kOverflowingRed, out.data(), 4, 4, 0);
    // First sub-block: (31, 16, 8) widened to (255, 132, 66), +2.
    EXPECT_EQ(Pixels(out.begin(), out.begin() + 4), (Pixels{68, 134, 255, 255}));
    // Second: red (31 + 3) mod 32 = 2, widened to 16, +2; pixel (3, 0) -8 instead.
    EXPECT_EQ(Pixels(out.begin() + 8, out.begin() + 12), (Pixels{68, 134, 18, 255}));
    EXPECT_EQ(Pixels(out.begin() + 12, out.begin() + 16), (Pixels{58, 124, 8, 255}));
}

TEST(TextureBlockDecodersTest, Etc2ModesByHand) {
    {
        SCOPED_TRACE("the same block in T mode");
        // T mode: colour 1 = (15, 8, 0) x17 = (255, 136, 0), colour 2 = (4, 0, 0) x17 = (68, 0, 0),
        // distance index 0: 3. Paint 0 is colour 1; pixel (3, 0) has index 3: colour 2 - 3.
        Pixels out(4 * 4 * 4, 0x77);
        DecodeEtc2Blocks(kOverflowingRed, out.data(), 4, 4, 0);
        EXPECT_EQ(Pixels(out.begin(), out.begin() + 4), (Pixels{0, 136, 255, 0x77}));
        EXPECT_EQ(Pixels(out.begin() + 12, out.begin() + 16), (Pixels{0, 0, 65, 0x77}));
    }
    {
        SCOPED_TRACE("planar: red from 0 at the left to 255 at the right");
        const uint8_t planar[8] = {0x00, 0x00, 0x04, 0x7F, 0x00, 0x00, 0x00, 0x00};
        Pixels out(4 * 4 * 4, 0x77);
        DecodeEtc2Blocks(planar, out.data(), 4, 4, 0);
        for (int y = 0; y < 4; ++y) {
            const int reds[4] = {0, 64, 128, 191};
            for (int x = 0; x < 4; ++x) {
                const uint8_t* p = &out[(y * 4 + x) * 4];
                EXPECT_EQ(p[2], reds[x]);
                EXPECT_EQ(p[1], 0);
                EXPECT_EQ(p[3], 0x77);
            }
        }
    }
    {
        SCOPED_TRACE("H mode: colours (8, 0, 0) and (0, 0, 8), colour order adds 1 to the distance index");
        // b0 = 0 1000 000: R1 = 8, G1 high bits 0; b1: G1 low bit 0, B1 bits 0; b2 = 0 0000 000
        // with B1's last bit 0, R2 = 0, G2 = 0; b3 = 0 1000 1 1 0: B2 = 8, distance bit 2 = 1,
        // diff bit, distance bit 1 = 0. Green 0 - 0: the G overflow needs G + dG outside 0..31,
        // so green is given as 0 with delta -4 (b1 low 3 bits 100).
        const uint8_t h[8] = {0x40, 0x04, 0x00, 0x46, 0x00, 0x00, 0xFF, 0xFF};
        Pixels out(4 * 4 * 4);
        DecodeEtc2Blocks(h, out.data(), 4, 4, 0);
        // Colour 1 = (136, 0, B1 = (b1 & 8) | (b1 & 3) << 1 | b2 >> 7 = 0) and colour 2 = (0, 0, 136);
        // colour 1 is larger, so the index is 4 | 1 = 5: distance 32. Every index 1: colour 1 - 32,
        // its green and blue clamped at 0; alpha is not written.
        EXPECT_EQ(Pixels(out.begin(), out.begin() + 4), (Pixels{0, 0, 104, 0}));
    }
}

TEST(TextureBlockDecodersTest, EacAlphaAndPartialBlocks) {
    // EAC: base 100, multiplier 2, modifier row 13 (-1 -2 -3 -10 0 1 2 9); pixel 0 index 3
    // (100 - 20), pixel 1 index 7 (100 + 18), the rest index 4 (100).
    uint64_t indices = 0;
    for (int i = 0; i < 16; ++i) indices |= static_cast<uint64_t>(i == 0 ? 3 : i == 1 ? 7 : 4) << (45 - 3 * i);
    uint8_t pair[16] = {100, 0x2D};
    for (int k = 0; k < 6; ++k) pair[2 + k] = static_cast<uint8_t>(indices >> (40 - 8 * k));
    std::memcpy(pair + 8, kOverflowingRed, 8);
    // A 4x1 level: one pair, the top row only (column-major: pixel 1 is (0, 1), outside).
    Pixels out(4 * 1 * 4, 0x33);
    DecodeEtc2Blocks(pair, out.data(), 4, 1, 1);
    EXPECT_EQ(out[3], 80);
    EXPECT_EQ(out[4 + 3], 100);
    EXPECT_EQ(Pixels(out.begin(), out.begin() + 3), (Pixels{0, 136, 255}));
    Pixels square(4 * 4 * 4);
    DecodeEtc2Blocks(pair, square.data(), 4, 4, 1);
    EXPECT_EQ(square[4 * 4 + 3], 118);  // pixel (0, 1)

    // A 2x2 ETC1 level writes its 2x2 pixels; a 6-wide one the first two columns of block 2.
    Pixels full(8 * 4 * 4);
    const uint8_t two[16] = {0x12, 0x34, 0x56, 0x00, 0xA5, 0x5A, 0x0F, 0xF0,
                             0x9A, 0xBC, 0xDE, 0x03, 0x33, 0xCC, 0x55, 0xAA};
    DecodeEtc1Blocks(two, full.data(), 8, 4, 0);
    Pixels six(6 * 4 * 4, 0x44);
    DecodeEtc1Blocks(two, six.data(), 6, 4, 0);
    Pixels small(2 * 2 * 4, 0x44);
    DecodeEtc1Blocks(two, small.data(), 2, 2, 0);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) {
            EXPECT_EQ(std::memcmp(&six[(y * 6 + x) * 4], &full[(y * 8 + x) * 4], 4), 0);
            if (x < 2 && y < 2) EXPECT_EQ(std::memcmp(&small[(y * 2 + x) * 4], &full[(y * 8 + x) * 4], 4), 0);
        }
    Pixels untouched(4, 0x44);
    DecodeEtc1Blocks(two, untouched.data(), 1, 0, 0);
    EXPECT_EQ(untouched, Pixels(4, 0x44));
}

// A PVRTC block of colour word and modulation word.
void PutBlock(uint8_t* at, uint32_t modulation, uint32_t color) {
    for (int k = 0; k < 4; ++k) {
        at[k] = static_cast<uint8_t>(modulation >> (8 * k));
        at[4 + k] = static_cast<uint8_t>(color >> (8 * k));
    }
}

// Opaque colours: A red (RGB 5:5:4 = 31, 0, 0), B black (RGB 5:5:5).
constexpr uint32_t kRedOverBlack = 0x8000u | 31u << 10 | 0x8000u << 16;

TEST(TextureBlockDecodersTest, Pvrtc4ByHand) {
    {
        SCOPED_TRACE("4x4 still reads 2x2 blocks; modulation 1 in mode 0 is 3/8 of the way to B");
        std::vector<uint8_t> blocks(32);
        for (int i = 0; i < 4; ++i) PutBlock(&blocks[i * 8], 0x55555555u, kRedOverBlack);
        Pixels out(4 * 4 * 4);
        DecodePvrtc4Blocks(blocks.data(), out.data(), 4, 4, 0);
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(Pixels(out.begin() + i * 4, out.begin() + i * 4 + 4), (Pixels{0, 0, 159, 255}));
        Pixels alpha = out;
        DecodePvrtc4Blocks(blocks.data(), alpha.data(), 4, 4, 1);
        EXPECT_EQ(Pixels(alpha.begin(), alpha.begin() + 4), (Pixels{0, 0, 159, 0}));
    }
    {
        SCOPED_TRACE("mode 1, modulation 2: punched through, halfway between A and B");
        std::vector<uint8_t> blocks(32);
        for (int i = 0; i < 4; ++i) PutBlock(&blocks[i * 8], 0xAAAAAAAAu, kRedOverBlack | 1u);
        Pixels out(4 * 4 * 4);
        DecodePvrtc4Blocks(blocks.data(), out.data(), 4, 4, 0);
        EXPECT_EQ(Pixels(out.begin(), out.begin() + 4), (Pixels{0, 0, 127, 0}));
    }
    {
        SCOPED_TRACE("translucent colour A: ARGB 3:4:4:3, alpha 3 bits widened as PVRTC does");
        std::vector<uint8_t> blocks(32);
        // A: alpha 5, red 15, green 0, blue 0; modulation 0 shows A alone.
        for (int i = 0; i < 4; ++i) PutBlock(&blocks[i * 8], 0, 5u << 12 | 15u << 8 | 0x8000u << 16);
        Pixels out(4 * 4 * 4);
        DecodePvrtc4Blocks(blocks.data(), out.data(), 4, 4, 0);
        EXPECT_EQ(Pixels(out.begin(), out.begin() + 4), (Pixels{0, 0, 255, 10 * 17}));
    }
    {
        SCOPED_TRACE("twiddled order of a 16x8 level: block (3, 1) is the 8th");
        std::vector<uint8_t> blocks(8 * 8);
        for (int i = 0; i < 8; ++i) PutBlock(&blocks[i * 8], 0, i == 7 ? kRedOverBlack : 0x80008000u);
        Pixels out(16 * 8 * 4);
        DecodePvrtc4Blocks(blocks.data(), out.data(), 16, 8, 0);
        // The centre of block (3, 1) has weight 0 everywhere: its own colour A.
        EXPECT_EQ(Pixels(out.begin() + (6 * 16 + 14) * 4, out.begin() + (6 * 16 + 14) * 4 + 4),
                  (Pixels{0, 0, 255, 255}));
        EXPECT_EQ(Pixels(out.begin() + (2 * 16 + 2) * 4, out.begin() + (2 * 16 + 2) * 4 + 4), (Pixels{0, 0, 0, 255}));
        // Halfway to the next block centre, the colour is interpolated: red 31 x 2 / 4 = 15 widened.
        EXPECT_EQ(out[(6 * 16 + 12) * 4 + 2], (15 << 3) | (15 >> 2));
    }
}

}  // namespace
