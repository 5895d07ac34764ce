#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <set>
#include <vector>

#include "FilterTesting.h"
#include "core/bmpfilters/BitmapNoise.h"

namespace {

// The minimal standard generator in 64-bit arithmetic, without Schrage's decomposition.
int64_t Next(int64_t s) { return s * 16807 % 2147483647; }

TEST(BitmapNoise, GeneratorIsTheMinimalStandard) {
    int64_t expected = 1;
    int32_t state = 1;
    for (int i = 0; i < 10000; ++i) {
        expected = Next(expected);
        state = NextParkMiller(state);
        ASSERT_EQ(state, expected);
    }
    EXPECT_EQ(state, 1043618065);  // the generator's published check value
}

TEST(BitmapNoise, NoiseDrawsTheSelectedChannelsInOrder) {
    auto canvas = PixelCanvas::Create(7, 5, 1);
    NoiseFill(canvas.get(), canvas->Bounds(), 12345, 10, 200,
              BitmapNoise::kRed | BitmapNoise::kBlue | BitmapNoise::kAlpha, false);
    int64_t s = 12345;
    auto draw = [&] {
        s = Next(s);
        return 10 + static_cast<uint32_t>(s) % 191;
    };
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x) {
            const uint32_t r = draw(), b = draw(), a = draw();
            ASSERT_EQ(canvas->Pixel(x, y), ScalePixelByAlpha(0xFF000000u | r << 16 | b, a)) << x << "," << y;
        }
    // Seeds 0 and 1 agree; low = high gives that value; an opaque canvas with only alpha draws
    // nothing and is opaque black.
    auto zero = PixelCanvas::Create(4, 4, 0), one = PixelCanvas::Create(4, 4, 0);
    NoiseFill(zero.get(), zero->Bounds(), 0, 0, 255, 7, true);
    NoiseFill(one.get(), one->Bounds(), 1, 0, 255, 7, true);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(zero->Pixel(i % 4, i / 4), one->Pixel(i % 4, i / 4));
    NoiseFill(one.get(), one->Bounds(), 9, 77, 77, BitmapNoise::kGreen, false);
    EXPECT_EQ(one->Pixel(2, 2), 0xFF004D00u);
    NoiseFill(one.get(), one->Bounds(), 9, 0, 255, BitmapNoise::kAlpha, false);
    EXPECT_EQ(one->Pixel(3, 1), 0xFF000000u);
}

TEST(BitmapNoise, PerlinEdgeCases) {
    auto canvas = PixelCanvas::Create(6, 4, 1);
    const double offsets[4] = {0, 0, 0, 0};
    ASSERT_TRUE(PerlinNoiseFill(canvas.get(), canvas->Bounds(), 0, 3, false, true, 10, 10, 7, false, offsets, offsets));
    EXPECT_EQ(canvas->Pixel(2, 2), 0xFF7F7F7Fu);
    ASSERT_TRUE(
        PerlinNoiseFill(canvas.get(), canvas->Bounds(), 0, 3, false, false, 10, 10, 7, false, offsets, offsets));
    EXPECT_EQ(canvas->Pixel(2, 2), 0xFF000000u);
    // Base x of 0: every column of a row alike.
    ASSERT_TRUE(
        PerlinNoiseFill(canvas.get(), canvas->Bounds(), 3, 5, false, true, 0, 3.5, 15, false, offsets, offsets));
    std::set<uint32_t> rows;
    for (int y = 0; y < 4; ++y) {
        for (int x = 1; x < 6; ++x) ASSERT_EQ(canvas->Pixel(x, y), canvas->Pixel(0, y));
        rows.insert(canvas->Pixel(0, y));
    }
    EXPECT_GT(rows.size(), 1u);
    // Deterministic, premultiplied (no colour above alpha).
    auto again = PixelCanvas::Create(6, 4, 1);
    PerlinNoiseFill(canvas.get(), canvas->Bounds(), 2, 8, true, false, 4, 3, 15, false, offsets, offsets);
    PerlinNoiseFill(again.get(), again->Bounds(), 2, 8, true, false, 4, 3, 15, false, offsets, offsets);
    for (int i = 0; i < 24; ++i) {
        const uint32_t p = canvas->Pixel(i % 6, i / 6);
        ASSERT_EQ(p, again->Pixel(i % 6, i / 6));
        for (int s = 0; s < 24; s += 8) ASSERT_LE((p >> s) & 0xFF, p >> 24);
    }
}

// Stitched noise tiles: a point one tile width to the right of a column samples the column's
// lattice. (Stitching folds the lattice back once, so it holds for points up to one tile beyond.)
TEST(BitmapNoise, StitchedPerlinNoiseTiles) {
    const double offsets[2] = {0, 0};
    auto tile = PixelCanvas::Create(32, 16, 0);
    PerlinNoiseFill(tile.get(), tile->Bounds(), 2, 4, true, true, 8, 8, 7, false, offsets, offsets);
    const double shifted[2] = {32, 32};
    auto next = PixelCanvas::Create(32, 16, 0);
    PerlinNoiseFill(next.get(), next->Bounds(), 2, 4, true, true, 8, 8, 7, false, shifted, offsets);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 24; ++x) ASSERT_EQ(next->Pixel(x, y), tile->Pixel(x, y)) << x << "," << y;
    // Unstitched noise does not repeat there.
    PerlinNoiseFill(next.get(), next->Bounds(), 2, 4, false, true, 8, 8, 7, false, shifted, offsets);
    int same = 0;
    for (int x = 0; x < 24; ++x) same += next->Pixel(x, 5) == tile->Pixel(x, 5);
    EXPECT_LT(same, 24);
}

// The dissolve order written from the register's definition.
std::vector<std::pair<int, int>> ReferenceDissolve(int w, int h, uint32_t seed, uint32_t mask, uint32_t count,
                                                   uint32_t* finalState) {
    int xbits = 0, ybits = 0;
    while ((1 << xbits) <= w - 1) ++xbits;
    while ((1 << ybits) <= h - 1) ++ybits;
    std::vector<std::pair<int, int>> order = {{0, 0}};
    uint32_t state = seed != 0 ? seed : mask, done = 0;
    while (done != count) {
        const int x = static_cast<int>(state & ((1u << xbits) - 1)), y = static_cast<int>(state >> xbits);
        if (x < w && y < h) {
            order.emplace_back(x, y);
            ++done;
        }
        state = (state >> 1) ^ ((state & 1) ? mask : 0);
    }
    *finalState = state;
    return order;
}

TEST(BitmapNoise, PixelDissolveFollowsTheShiftRegister) {
    auto src = RandomCanvas(20, 10, 2);
    auto dst = PixelCanvas::Create(30, 30, 1);
    // 20 x 10: 5 + 4 bits, mask 0x110.
    const int32_t next = PixelDissolve(src.get(), src->Bounds(), dst.get(), 3, 4, 77, 60, 0);
    uint32_t expectedState = 0;
    const auto order = ReferenceDissolve(20, 10, 77, 0x110, 60, &expectedState);
    EXPECT_EQ(static_cast<uint32_t>(next), expectedState);
    std::set<std::pair<int, int>> touched(order.begin(), order.end());
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x)
            ASSERT_EQ(dst->Pixel(x + 3, y + 4), touched.count({x, y}) ? src->Pixel(x, y) : 0u) << x << "," << y;

    // Two calls continuing the sequence cover what one call with the summed count covers.
    auto a = PixelCanvas::Create(20, 10, 1), b = PixelCanvas::Create(20, 10, 1);
    const int32_t mid = PixelDissolve(a.get(), a->Bounds(), a.get(), 0, 0, 5, 40, 0xFFFF0000);
    PixelDissolve(a.get(), a->Bounds(), a.get(), 0, 0, mid, 70, 0xFFFF0000);
    PixelDissolve(b.get(), b->Bounds(), b.get(), 0, 0, 5, 110, 0xFFFF0000);
    for (int i = 0; i < 200; ++i) ASSERT_EQ(a->Pixel(i % 20, i / 20), b->Pixel(i % 20, i / 20));

    // A count of 0 still does the corner and returns the mask for seed 0; one pixel wide does nothing.
    auto c = PixelCanvas::Create(8, 8, 1);
    EXPECT_EQ(PixelDissolve(c.get(), c->Bounds(), c.get(), 0, 0, 0, 0, 0xFF00FF00), 0x30);
    EXPECT_EQ(c->Pixel(0, 0), 0xFF00FF00u);
    EXPECT_EQ(c->Pixel(1, 0), 0u);
    EXPECT_EQ(PixelDissolve(c.get(), MakeRect(2, 0, 3, 8), c.get(), 2, 0, 9, 5, 0xFFFFFFFF), 9);
    EXPECT_EQ(c->Pixel(2, 3), 0u);
    // More pixels asked for than the rectangle holds: every pixel once, and the walk ends.
    auto e = PixelCanvas::Create(4, 4, 1);
    PixelDissolve(e.get(), e->Bounds(), e.get(), 0, 0, 1, 1000, 0xFF123456);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(e->Pixel(i % 4, i / 4), 0xFF123456u);
}

}  // namespace
