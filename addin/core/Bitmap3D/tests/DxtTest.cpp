// DXT compression: the end points of a block, its encoding, the conversion of whole images in
// bands, and the quality beside libsquish on ImageMagick's images.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/BackgroundThreadPool.h"
#include "core/Bitmap3D/DXTColorEndpoints.h"
#include "core/Bitmap3D/Dxt.h"
#include "core/Bitmap3D/testing/DxtReference.h"
#include "platform/testing/TraceRecorder.h"
#include "vm/memory/SystemAlloc.h"

namespace {

using Block = std::array<uint32_t, 16>;

std::array<uint32_t, 2> Endpoints(const Block& block, bool scalar) {
    std::array<uint32_t, 2> out{};
    if (scalar)
        DXTColorEndpointsScalar(reinterpret_cast<const uint8_t*>(block.data()), 16, out.data());
    else
        DXTColorEndpoints(reinterpret_cast<const uint8_t*>(block.data()), 16, out.data());
    return out;
}

Block Fill(uint32_t pixel) {
    Block b;
    b.fill(pixel);
    return b;
}

struct EndpointRow {
    const char* name;
    Block block;
    uint32_t low;
    uint32_t high;
};

Block Split(uint32_t first, int firstCount, uint32_t rest) {
    Block b = Fill(rest);
    for (int i = 0; i < firstCount; ++i) b[size_t(i)] = first;
    return b;
}

// Channel ranges (10, 10, 10): the box's 3-64 branch splits on channel 0 (blue); one step more in
// green and red than in blue splits on green, and only the pixels at or above its threshold form
// the high group.
const EndpointRow kEndpointRows[] = {
    {"OneColour", Fill(0x80402010), 0x80402010, 0x80402010},
    {"SplitsOnChannel0", Split(0xFF000000, 8, 0xFF0A0A0A), 0xFF000000, 0xFF0A0A0A},
    {"SplitsOnChannel1", Split(0xFF000000, 8, 0xFF0B0B0A), 0xFF000000, 0xFF0B0B0A},
    // Equal groups of identical pixels: their means are the two colours.
    {"TwoColoursFarApartInChannel2", Split(0x40102030, 8, 0xC0742030), 0x40102030, 0xC0742030},
    // Groups of 5 and 11: floor(8192 / n) makes each mean one below its colour.
    {"TwoColoursInUnevenGroups", Split(0x40102030, 5, 0xC0742030), 0x400F1F2F, 0xC0731F2F},
    // floor(8192 / 13) = 630: 255 x 13 x 8 x 630 / 65536 = 254.
    {"MeansOfUnevenGroups", Split(0xFF000000, 3, 0xFF0000FF), 0xFF000000, 0xFF0000FE},
    {"BoxForTinyRanges", Split(0x10020201, 8, 0x20000000), 0x10000000, 0x20020201},
    // 15 x 255 x 8 x 546 / 65536 = 254 in each colour channel; alpha is the block's.
    {"AlphaFromTheWholeBlock", Split(0x05000000, 1, 0xF0FFFFFF), 0x05000000, 0xF0FEFEFE},
};

class DxtEndpointTest : public ::testing::TestWithParam<EndpointRow> {};

TEST_P(DxtEndpointTest, GivesTheBlocksEndPoints) {
    const EndpointRow& row = GetParam();
    for (bool scalar : {false, true}) {
        const auto ends = Endpoints(row.block, scalar);
        EXPECT_EQ(ends[0], row.low) << std::hex << (scalar ? "scalar" : "vector");
        EXPECT_EQ(ends[1], row.high) << std::hex << (scalar ? "scalar" : "vector");
    }
}

INSTANTIATE_TEST_SUITE_P(Blocks, DxtEndpointTest, ::testing::ValuesIn(kEndpointRows),
                         [](const ::testing::TestParamInfo<EndpointRow>& info) {
                             return std::string(info.param.name);
                         });

// A million blocks of every kind (noise, narrow ranges around a base, two colours, inside a wider
// image) give the same end points from the vector form as from the scalar one.
TEST(DXTColorEndpoints, VectorEqualsScalarOnAMillionBlocks) {
    std::mt19937 random(20270102);
    constexpr uint32_t kStride = 64;  // the block inside a 16-pixel-wide image
    std::vector<uint8_t> image(kStride * 4);
    int mismatches = 0;
    for (int n = 0; n < 1000000 && mismatches < 5; ++n) {
        const int kind = n % 4;
        const uint32_t base = random();
        const uint32_t other = random();
        const int spread = int(random() % 90);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) {
                uint8_t* p = image.data() + y * kStride + 4 * x;
                const uint32_t noise = random();
                for (int c = 0; c < 4; ++c) {
                    const int b = int((base >> (8 * c)) & 0xFF);
                    switch (kind) {
                    case 0: p[c] = uint8_t(noise >> (8 * c)); break;
                    case 1: p[c] = uint8_t(std::min(255, b + int((noise >> (8 * c)) % uint32_t(spread + 1)))); break;
                    case 2: p[c] = uint8_t(((noise & 1) ? other : base) >> (8 * c)); break;
                    default: p[c] = uint8_t(std::clamp(b + (int((noise >> (8 * c)) & 7) - 3) * (spread / 8), 0, 255));
                    }
                }
            }
        uint32_t vector[2];
        uint32_t scalar[2];
        DXTColorEndpoints(image.data() + 16, kStride, vector);
        DXTColorEndpointsScalar(image.data() + 16, kStride, scalar);
        if (vector[0] != scalar[0] || vector[1] != scalar[1]) {
            ++mismatches;
            ADD_FAILURE() << "block " << n << std::hex << ": vector " << vector[0] << " " << vector[1] << ", scalar "
                          << scalar[0] << " " << scalar[1];
        }
    }
}

// The group means are sum x 8 x floor(8192 / n) / 65536: exact only where n divides 8192, so
// a block of two colours gets those colours back only for groups of 1, 2, 4 or 8 pixels; other
// sizes come out one below in every non-zero byte.
TEST(DXTColorEndpoints, MeansAreExactOnlyForPowerOfTwoGroups) {
    constexpr uint32_t kLow = 0x40102030;
    constexpr uint32_t kHigh = 0xC0742030;  // 100 more in channel 2
    auto oneBelow = [](uint32_t pixel) {
        uint32_t out = 0;
        for (int c = 0; c < 4; ++c) {
            const uint32_t v = (pixel >> (8 * c)) & 0xFF;
            out |= (v == 0 ? 0 : v - 1) << (8 * c);
        }
        return out;
    };
    auto exact = [](int n) { return (n & (n - 1)) == 0; };
    for (int n = 1; n < 16; ++n)
        for (bool scalar : {false, true}) {
            const auto ends = Endpoints(Split(kLow, n, kHigh), scalar);
            const uint32_t low = exact(n) ? kLow : oneBelow(kLow);
            const uint32_t high = exact(16 - n) ? kHigh : oneBelow(kHigh);
            // Alpha is the block's own minimum and maximum, whatever the means.
            EXPECT_EQ(ends[0], (low & 0x00FFFFFFu) | (kLow & 0xFF000000u)) << std::hex << n << " " << scalar;
            EXPECT_EQ(ends[1], (high & 0x00FFFFFFu) | (kHigh & 0xFF000000u)) << std::hex << n << " " << scalar;
        }
}

std::array<uint8_t, 16> EncodeBlock(const Block& block, bool dxt5) {
    std::array<uint8_t, 16> out{};
    (dxt5 ? DxtEncodeBlockDXT5 : DxtEncodeBlockDXT1)(reinterpret_cast<const uint8_t*>(block.data()), 16, out.data());
    return out;
}

uint32_t Word(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

TEST(DxtEncodeBlock, OneColourAndBlackAndWhite) {
    // 0xFF336699: red 0x33 -> 6, green 0x66 -> 25, blue 0x99 -> 19.
    const auto one = EncodeBlock(Fill(0xFF336699), false);
    EXPECT_EQ(one[0] | one[1] << 8, (6 << 11) | (25 << 5) | 19);
    EXPECT_EQ(one[2] | one[3] << 8, 0);
    EXPECT_EQ(Word(one.data() + 4), 0u);

    Block bw = Fill(0xFF000000);
    for (size_t i = 0; i < 16; i += 3) bw[i] = 0xFFFFFFFF;
    const auto two = EncodeBlock(bw, false);
    EXPECT_EQ(two[0] | two[1] << 8, 0xFFFF);
    EXPECT_EQ(two[2] | two[3] << 8, 0);
    const uint32_t indices = Word(two.data() + 4);
    for (size_t i = 0; i < 16; ++i) EXPECT_EQ((indices >> (2 * i)) & 3, bw[i] == 0xFFFFFFFF ? 0u : 1u) << i;
}

// The alpha half: the largest alpha first, then the smallest, and each pixel's index on the
// eight-step scale between them (0 the largest, 1 the smallest, 2-7 in between from the top).
TEST(DxtEncodeBlock, Dxt5AlphaSteps) {
    Block block = Fill(0x00808080);
    const uint8_t alphas[8] = {10, 80, 45, 11, 60, 25, 70, 35};  // lo 10, hi 80: steps of 10
    for (size_t i = 0; i < 16; ++i) block[i] |= uint32_t{alphas[i % 8]} << 24;
    const auto out = EncodeBlock(block, true);
    EXPECT_EQ(out[0], 80);
    EXPECT_EQ(out[1], 10);
    uint64_t indices = 0;
    for (int k = 0; k < 6; ++k) indices |= uint64_t{out[2 + size_t(k)]} << (8 * k);
    // t = round((a - 10) x 7 / 70); p = 7 - t; index 0, 1 or p + 1.
    const int expected[8] = {1, 0, 4, 1, 3, 6, 2, 5};
    for (int i = 0; i < 16; ++i) EXPECT_EQ(int((indices >> (3 * i)) & 7), expected[i % 8]) << i;

    const auto flat = EncodeBlock(Fill(0x7F808080), true);
    EXPECT_EQ(flat[0], 0x7F);
    EXPECT_EQ(flat[1], 0x7F);
    for (int k = 2; k < 8; ++k) EXPECT_EQ(flat[size_t(k)], 0) << k;
}

struct Compressed {
    bool ok = false;
    std::vector<uint8_t> bytes;
};

Compressed Compress(const std::vector<uint32_t>& pixels, int32_t width, int32_t height, int32_t stride, int32_t format,
                    BackgroundThreadPool* pool) {
    uint8_t* out = nullptr;
    size_t size = 0;
    Compressed result;
    result.ok =
        DxtCompress(reinterpret_cast<const uint8_t*>(pixels.data()), width, height, stride, format, &out, &size, pool);
    if (out != nullptr) {
        result.bytes.assign(out, out + size);
        zvm::systemFree(out);
    }
    return result;
}

TEST(DxtCompress, RefusesBadArgumentsWithoutAllocating) {
    const std::vector<uint32_t> pixels(64, 0xFF112233);
    const auto* data = reinterpret_cast<const uint8_t*>(pixels.data());
    struct Case {
        const uint8_t* pixels;
        int32_t width, height, stride, format;
    };
    for (const Case& c : {Case{data, 8, 8, 32, 3}, Case{nullptr, 8, 8, 32, 1}, Case{data, 0, 8, 32, 1},
                          Case{data, 8, -1, 32, 5}, Case{data, 8, 8, 28, 1}}) {
        uint8_t* out = nullptr;
        size_t size = 7;
        EXPECT_FALSE(DxtCompress(c.pixels, c.width, c.height, c.stride, c.format, &out, &size, nullptr)) << c.format;
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(size, 7u);
    }
    uint8_t* out = nullptr;
    EXPECT_FALSE(DxtCompress(data, 8, 8, 32, 1, &out, nullptr, nullptr));
    EXPECT_EQ(out, nullptr);
}

// A 6 x 6 image goes through a padded copy (with the warning) whose right columns and bottom rows
// repeat the last ones: it gives the blocks of the 8 x 8 image padded that way by hand.
TEST(DxtCompress, UnevenImagePadsWithItsLastColumnAndRow) {
    std::mt19937 random(6);
    std::vector<uint32_t> small(36);
    for (uint32_t& p : small) p = random();
    std::vector<uint32_t> padded(64);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) padded[size_t(8 * y + x)] = small[size_t(6 * std::min(y, 5) + std::min(x, 5))];
    for (int32_t format : {1, 5}) {
        TraceRecorder trace;
        const Compressed uneven = Compress(small, 6, 6, 24, format, nullptr);
        EXPECT_TRUE(trace.contains("Warning, temporary buffer allocated for dxt conversion.\n"));
        const Compressed even = Compress(padded, 8, 8, 32, format, nullptr);
        ASSERT_TRUE(uneven.ok && even.ok);
        EXPECT_EQ(uneven.bytes.size(), size_t(2 * 2 * (format == 5 ? 16 : 8)));
        EXPECT_EQ(uneven.bytes, even.bytes) << format;
    }
}

TEST(DxtCompress, BandCounts) {
    EXPECT_EQ(DxtBandCount(15, 256, 1), 1);  // 1024 x 4: one block row, one band
    EXPECT_EQ(DxtBandCount(0, 64, 64), 1);
    EXPECT_EQ(DxtBandCount(3, 64, 64), 6);
    EXPECT_EQ(DxtBandCount(40, 64, 64), 15);
    EXPECT_EQ(DxtBandCount(15, 64, 5), 5);
}

std::string DataPath(const std::string& name) {
    const char* folder = std::getenv("QUENTH_TEST_DATA");
    return std::string(folder != nullptr ? folder : "data") + "/dxt/" + name;
}

struct ImageRow {
    const char* name;
    // The bounding-box end points and truncated 5:6:5 colours stay within 0.5 dB of libsquish's
    // range fit on photographs, gradients and noise; on flat-coloured drawings and text (few
    // colours, hard edges) they fall further behind, and only a gross failure is caught there.
    bool withinHalfDb;
};
const ImageRow kImages[] = {{"rose.png", true},     {"logo.png", false}, {"wizard.png", true}, {"netscape.png", false},
                            {"gradient.png", true}, {"noise.png", true}, {"text.png", false}};

// With 16 background threads the conversion runs in up to 15 bands; the bytes are those of one
// band on the calling thread.
TEST(DxtCompress, FifteenBandsGiveTheBytesOfOne) {
    SetPhysicalCoreCountForTesting(16);
    auto pool = std::make_unique<BackgroundThreadPool>(nullptr);
    SetPhysicalCoreCountForTesting(0);
    ASSERT_FALSE(pool->disabled());
    for (const ImageRow& row : kImages) {
        const char* name = row.name;
        const DxtImage image = DxtLoadPng(DataPath(name));
        ASSERT_GT(image.width, 0) << name;
        for (int32_t format : {1, 5}) {
            const Compressed one = Compress(image.pixels, image.width, image.height, image.width * 4, format, nullptr);
            const Compressed many =
                Compress(image.pixels, image.width, image.height, image.width * 4, format, pool.get());
            ASSERT_TRUE(one.ok && many.ok);
            EXPECT_EQ(one.bytes, many.bytes) << name << " format " << format;
        }
    }
}

// DXT1 colour and DXT5 alpha, decoded by libsquish, beside libsquish's range fit (its cluster fit
// printed beside it).
TEST(DxtCompress, QualityBesideLibsquish) {
    constexpr double kAllowedDb = 0.5;
    constexpr double kGrossFailureDb = 15.0;
    for (const ImageRow& row : kImages) {
        const char* name = row.name;
        const DxtImage colour = DxtLoadPng(DataPath(name));
        ASSERT_GT(colour.width, 0) << name;
        const DxtImage alpha = DxtAlphaFromGreen(colour);
        struct Pass {
            const DxtImage* image;
            bool dxt5;
        };
        for (const Pass& pass : {Pass{&colour, false}, Pass{&alpha, true}}) {
            const DxtImage& image = *pass.image;
            const Compressed ours =
                Compress(image.pixels, image.width, image.height, image.width * 4, pass.dxt5 ? 5 : 1, nullptr);
            ASSERT_TRUE(ours.ok);
            auto psnr = [&](const std::vector<uint8_t>& blocks) {
                const DxtImage decoded = DxtDecode(blocks, image.width, image.height, pass.dxt5);
                return pass.dxt5 ? DxtAlphaPsnr(image, decoded) : DxtColourPsnr(image, decoded);
            };
            const double our = psnr(ours.bytes);
            const double range = psnr(SquishCompress(image, pass.dxt5, SquishFit::kRange));
            const double cluster = psnr(SquishCompress(image, pass.dxt5, SquishFit::kCluster));
            std::printf("%-13s %s ours %6.2f dB, libsquish range fit %6.2f dB, cluster fit %6.2f dB\n", name,
                        pass.dxt5 ? "DXT5 alpha " : "DXT1 colour", our, range, cluster);
            EXPECT_GE(our, range - (row.withinHalfDb ? kAllowedDb : kGrossFailureDb))
                << name << (pass.dxt5 ? " DXT5 alpha" : " DXT1 colour");
        }
    }
}

// A plain DXT1 coder around our end points alone: each truncated to 5:6:5 as the block encoders
// do, four-colour blocks, every pixel given the index of the nearest palette colour. Blocks past
// the image's edge repeat its last column and row.
std::vector<uint8_t> NearestIndexDxt1(const DxtImage& image) {
    auto to565 = [](uint32_t p) { return uint16_t(((p >> 19) & 31) << 11 | ((p >> 10) & 63) << 5 | ((p >> 3) & 31)); };
    auto expand = [](uint16_t c) {
        const int r = c >> 11, g = (c >> 5) & 63, b = c & 31;
        return std::array<int, 3>{(b << 3) | (b >> 2), (g << 2) | (g >> 4), (r << 3) | (r >> 2)};
    };
    const int32_t across = (image.width + 3) / 4;
    const int32_t down = (image.height + 3) / 4;
    std::vector<uint8_t> blocks(size_t(across) * size_t(down) * 8);
    for (int32_t by = 0; by < down; ++by)
        for (int32_t bx = 0; bx < across; ++bx) {
            Block block;
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 4; ++x)
                    block[size_t(4 * y + x)] =
                        image.pixels[size_t(std::min(4 * by + y, image.height - 1)) * size_t(image.width) +
                                     size_t(std::min(4 * bx + x, image.width - 1))];
            const auto ends = Endpoints(block, false);
            uint16_t c0 = to565(ends[1]);
            uint16_t c1 = to565(ends[0]);
            if (c0 < c1) std::swap(c0, c1);
            const auto a = expand(c0);
            const auto b = expand(c1);
            std::array<std::array<int, 3>, 4> palette{a, b, a, b};
            for (int c = 0; c < 3; ++c) {
                palette[2][size_t(c)] = (2 * a[size_t(c)] + b[size_t(c)]) / 3;
                palette[3][size_t(c)] = (a[size_t(c)] + 2 * b[size_t(c)]) / 3;
            }
            uint32_t indices = 0;
            for (size_t i = 0; i < 16 && c0 != c1; ++i) {
                int best = 0;
                int bestError = std::numeric_limits<int>::max();
                for (int k = 0; k < 4; ++k) {
                    int error = 0;
                    for (int c = 0; c < 3; ++c) {
                        const int d = int((block[i] >> (8 * c)) & 0xFF) - palette[size_t(k)][size_t(c)];
                        error += d * d;
                    }
                    if (error < bestError) {
                        bestError = error;
                        best = k;
                    }
                }
                indices |= uint32_t(best) << (2 * i);
            }
            uint8_t* out = blocks.data() + 8 * (size_t(by) * size_t(across) + size_t(bx));
            out[0] = uint8_t(c0);
            out[1] = uint8_t(c0 >> 8);
            out[2] = uint8_t(c1);
            out[3] = uint8_t(c1 >> 8);
            std::memcpy(out + 4, &indices, 4);
        }
    return blocks;
}

// Our end points, coded plainly, against libsquish's range fit (which also takes each pixel's
// nearest colour): within 0.5 dB on photographs, gradients and noise.
TEST(DXTColorEndpoints, NearestIndexCodingBesideLibsquishRangeFit) {
    constexpr double kAllowedDb = 0.5;
    constexpr double kGrossFailureDb = 15.0;
    for (const ImageRow& row : kImages) {
        const DxtImage image = DxtLoadPng(DataPath(row.name));
        ASSERT_GT(image.width, 0) << row.name;
        const double ours = DxtColourPsnr(image, DxtDecode(NearestIndexDxt1(image), image.width, image.height, false));
        const double range = DxtColourPsnr(
            image, DxtDecode(SquishCompress(image, false, SquishFit::kRange), image.width, image.height, false));
        std::printf("%-13s end points, nearest index %6.2f dB, libsquish range fit %6.2f dB\n", row.name, ours, range);
        EXPECT_GE(ours, range - (row.withinHalfDb ? kAllowedDb : kGrossFailureDb)) << row.name;
    }
}

}  // namespace
