// Pixels of the bitmap store: the fetch of each format against hand-packed bytes, clamping and
// the transparent border, smoothed sampling, and the half-size mipmaps.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/sobject/SBitmap.h"
#include "platform/PlayerTrace.h"

namespace {

using Lanes = std::vector<int>;  // blue, green, red, alpha

Lanes Fetch(SBitmap& b, int32_t col, int32_t row) {
    uint16_t px[4];
    b.FetchPixel(col, row, px);
    return {px[0], px[1], px[2], px[3]};
}

Lanes Sample(SBitmap& b, int32_t u, int32_t v, const SBitmap::Sampling* s = nullptr) {
    uint16_t px[4];
    b.SamplePixel(u, v, px, s);
    return {px[0], px[1], px[2], px[3]};
}

uint8_t* Row(SBitmap& b, int32_t row) { return b.GetBits() + row * b.GetRowBytes(); }

void Put32(SBitmap& b, int32_t col, int32_t row, uint32_t argb) { std::memcpy(Row(b, row) + 4 * col, &argb, 4); }

const uint32_t kTable[] = {0x00000000, 0xFF112233, 0x80402010, 0xFFFFFFFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF0000FF};

TEST(SBitmapPixelTest, EachFormatConvertsItsPixels) {
    {
        SBitmap b;  // 1 bit: pixel 9 is bit 6 of byte 1
        ASSERT_TRUE(b.AllocBits(SBitmap::kFormat1Bit, 10, 2));
        ASSERT_TRUE(b.SetColorTable(kTable, 2));
        Row(b, 1)[1] = 0x40;
        EXPECT_EQ(Fetch(b, 9, 1), (Lanes{0x33, 0x22, 0x11, 0xFF}));
        EXPECT_EQ(Fetch(b, 8, 1), (Lanes{0, 0, 0, 0}));
        EXPECT_EQ(Fetch(b, 9, 0), (Lanes{0, 0, 0, 0}));
    }
    {
        SBitmap b;  // 2 bits: pixel 5 is bits 5-4 of byte 1
        ASSERT_TRUE(b.AllocBits(SBitmap::kFormat2Bit, 8, 1));
        ASSERT_TRUE(b.SetColorTable(kTable, 4));
        Row(b, 0)[1] = 0x20;
        EXPECT_EQ(Fetch(b, 5, 0), (Lanes{0x10, 0x20, 0x40, 0x80}));
        EXPECT_EQ(Fetch(b, 4, 0), (Lanes{0, 0, 0, 0}));
    }
    {
        SBitmap b;  // 4 bits: pixel 3 is the low nibble of byte 1
        ASSERT_TRUE(b.AllocBits(SBitmap::kFormat4Bit, 4, 1));
        ASSERT_TRUE(b.SetColorTable(kTable, 16));
        Row(b, 0)[1] = 0x3F;
        EXPECT_EQ(Fetch(b, 3, 0), (Lanes{0xFF, 0, 0, 0xFF}));
        EXPECT_EQ(Fetch(b, 2, 0), (Lanes{0xFF, 0xFF, 0xFF, 0xFF}));
    }
    {
        SBitmap b;  // 8-bit indexed
        ASSERT_TRUE(b.AllocBits(SBitmap::kFormat8BitIndexed, 3, 2));
        ASSERT_TRUE(b.SetColorTable(kTable, 4));
        Row(b, 1)[2] = 2;
        EXPECT_EQ(Fetch(b, 2, 1), (Lanes{0x10, 0x20, 0x40, 0x80}));
    }
    {
        SBitmap b;  // 5-5-5, opaque; five bits widen as the rasterizer's table does (8v + 7)
        ASSERT_TRUE(b.AllocBits(SBitmap::kFormat16Bit, 2, 1));
        const uint8_t px[] = {0x00, 0x7C, 0x21, 0x04};  // 0x7C00 red, 0x0421 one step each
        std::memcpy(Row(b, 0), px, 4);
        EXPECT_EQ(Fetch(b, 0, 0), (Lanes{0, 0, 0xFF, 0xFF}));
        EXPECT_EQ(Fetch(b, 1, 0), (Lanes{15, 15, 15, 0xFF}));
    }
    {
        SBitmap b;  // 32 bits, premultiplied 0xAARRGGBB
        ASSERT_TRUE(b.AllocBits(SBitmap::kFormat32Bit, 2, 2));
        Put32(b, 1, 1, 0x80402010);
        EXPECT_EQ(Fetch(b, 1, 1), (Lanes{0x10, 0x20, 0x40, 0x80}));
    }
    {
        SBitmap source;
        ASSERT_TRUE(source.AllocBits(SBitmap::kFormat32Bit, 2, 2));
        Put32(source, 0, 1, 0xFF010203);
        SBitmap view;  // format 6 shows its source
        ASSERT_TRUE(view.AllocBits(SBitmap::kFormatSurface, 2, 2));
        EXPECT_EQ(Fetch(view, 0, 1), (Lanes{0, 0, 0, 0}));
        EXPECT_TRUE(view.AttachSource(&source));
        EXPECT_EQ(Fetch(view, 0, 1), (Lanes{3, 2, 1, 0xFF}));
        SBitmap outer;  // a view of the view; a loop back is refused
        ASSERT_TRUE(outer.AllocBits(SBitmap::kFormatSurface, 2, 2));
        EXPECT_TRUE(outer.AttachSource(&view));
        EXPECT_EQ(Fetch(outer, 0, 1), (Lanes{3, 2, 1, 0xFF}));
        EXPECT_FALSE(view.AttachSource(&outer));
        EXPECT_FALSE(view.AttachSource(&view));
        EXPECT_EQ(view.GetSource(), &source);
        source.m_lost = true;
        EXPECT_EQ(Fetch(view, 0, 1), (Lanes{0, 0, 0, 0}));
    }
    {
        SBitmap b;  // indexed without a colour table: nothing to show
        ASSERT_TRUE(b.AllocBits(SBitmap::kFormat4Bit, 4, 1));
        Row(b, 0)[0] = 0x11;
        EXPECT_EQ(Fetch(b, 0, 0), (Lanes{0, 0, 0, 0}));
        EXPECT_FALSE(b.SetColorTable(kTable, 257));
    }
}

TEST(SBitmapPixelTest, CoordinatesClampAndATransparentBorderIsClear) {
    SBitmap b;
    ASSERT_TRUE(b.AllocBits(SBitmap::kFormat32Bit, 3, 3));
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 3; ++x) Put32(b, x, y, 0xFF000000u | (y << 8) | x);
    EXPECT_EQ(Fetch(b, -5, 1), (Lanes{0, 1, 0, 0xFF}));
    EXPECT_EQ(Fetch(b, 100, 100), (Lanes{2, 2, 0, 0xFF}));
    EXPECT_EQ(Fetch(b, INT32_MIN, INT32_MAX), (Lanes{0, 2, 0, 0xFF}));
    b.m_transparentBorder = true;
    EXPECT_EQ(Fetch(b, 1, 1), (Lanes{1, 1, 0, 0xFF}));
    for (auto [x, y] : {std::pair{0, 1}, {2, 1}, {1, 0}, {1, 2}, {-4, 1}, {9, 9}})
        EXPECT_EQ(Fetch(b, x, y), (Lanes{0, 0, 0, 0})) << x << "," << y;
}

// Restores purged pixels to a fixed value.
struct Refill : PurgeableCacheEntry {
    uint8_t value = 0;
    bool RestoreBits(SBitmap* bitmap) override {
        std::memset(bitmap->GetBits(), value, static_cast<size_t>(bitmap->GetRowBytes()) * bitmap->GetHeight());
        return true;
    }
};

TEST(SBitmapPixelTest, FetchRestoresPurgedPixelsAndMissingOnesAreClear) {
    SBitmap b;
    ASSERT_TRUE(b.AllocBits(SBitmap::kFormat32Bit, 2, 2));
    Refill entry;
    entry.value = 0x44;
    b.m_cacheEntry = &entry;
    b.PurgeBits();
    EXPECT_EQ(Fetch(b, 1, 1), (Lanes{0x44, 0x44, 0x44, 0x44}));
    EXPECT_FALSE(b.IsPurged());
    b.PurgeBits();
    b.m_cacheEntry = nullptr;  // nothing can restore them
    EXPECT_EQ(Fetch(b, 1, 1), (Lanes{0, 0, 0, 0}));
    EXPECT_EQ(Sample(b, 0x8000, 0x8000), (Lanes{0, 0, 0, 0}));
}

TEST(SBitmapPixelTest, SamplingIsBilinearOrAnAreaAverageWhenMinified) {
    SBitmap b;
    ASSERT_TRUE(b.AllocBits(SBitmap::kFormat32Bit, 4, 1));
    const uint8_t values[] = {0, 100, 200, 40};
    for (int32_t x = 0; x < 4; ++x) Put32(b, x, 0, values[x] * 0x01010101u);
    struct Case {
        int32_t u, v;
        int expected;
    };
    const Case cases[] = {
        {0x00000, 0, 0},          {0x08000, 0, 50},  // halfway between 0 and 100
        {0x04000, 0, 25},         {0x10000, 0, 100},
        {0x18000, 0, 150},        {0x2C000, 0, 80},            // 200 * 1/4 + 40 * 3/4
        {0x3C000, 0, 40},                                      // past the last pixel: clamped to it
        {-0x50000, 0, 0},                                      // before the first
        {0x10000, -0x30000, 100}, {0x10000, 0x7FFF0000, 100},  // rows clamp
        {0x080FF, 0, 50},                                      // only 8 bits of the fraction count
    };
    for (const Case& c : cases) EXPECT_EQ(Sample(b, c.u, c.v)[0], c.expected) << c.u << "," << c.v;

    // A step of four bitmap pixels averages the four under it: (0 + 100 + 200 + 40) / 4.
    SBitmap::Sampling step;
    step.du = 0x40000;
    EXPECT_EQ(Sample(b, 0x20000, 0, &step), (Lanes{85, 85, 85, 85}));
    step.du = 0x10000;  // one pixel a step stays bilinear
    EXPECT_EQ(Sample(b, 0x28000, 0, &step)[0], 120);
    step.du = 0x40000;
    b.m_noAreaSampling = true;
    EXPECT_EQ(Sample(b, 0x20000, 0, &step)[0], 200);
}

TEST(SBitmapPixelTest, MipmapsHalveEvenBitmapsOfFormats3To5) {
    SBitmap b;
    ASSERT_TRUE(b.AllocBits(SBitmap::kFormat32Bit, 4, 2));
    const uint32_t px[2][4] = {{0xFF000000, 0xFF000004, 0x00000000, 0x80808080},
                               {0xFF000008, 0xFF00000D, 0x40404040, 0x80808080}};
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 4; ++x) Put32(b, x, y, px[y][x]);
    SBitmap* mip = b.GetMipmap(nullptr);
    ASSERT_NE(mip, nullptr);
    EXPECT_EQ(b.GetMipmap(nullptr), mip);
    EXPECT_EQ(mip->MipmapParent(), &b);
    EXPECT_EQ(mip->GetFormat(), SBitmap::kFormat32Bit);
    EXPECT_EQ(mip->GetWidth(), 2);
    EXPECT_EQ(mip->GetHeight(), 1);
    EXPECT_EQ(Fetch(*mip, 0, 0), (Lanes{6, 0, 0, 0xFF}));           // (0 + 4 + 8 + 13 + 2) / 4
    EXPECT_EQ(Fetch(*mip, 1, 0), (Lanes{0x50, 0x50, 0x50, 0x50}));  // (0 + 128 + 64 + 128 + 2) / 4
    EXPECT_EQ(mip->GetMipmap(nullptr), nullptr);                    // 2 by 1: a side of 1

    Put32(b, 0, 0, 0xFF0000FF);
    EXPECT_EQ(Fetch(*mip, 0, 0)[0], 6);  // until told
    b.UpdateMipmapRect(1, 1);
    EXPECT_EQ(Fetch(*mip, 0, 0)[0], 70);  // (255 + 4 + 8 + 13 + 2) / 4

    b.PurgeBits(true);
    EXPECT_EQ(b.GetMipmap(nullptr), nullptr);  // dropped; the purged parent cannot make another
}

TEST(SBitmapPixelTest, APurgeKeepsMipmapsAFillStillUses) {
    SBitmap b;
    ASSERT_TRUE(b.AllocBits(SBitmap::kFormat32Bit, 8, 8));
    SBitmap* half = b.GetMipmap(nullptr);
    ASSERT_NE(half, nullptr);
    SBitmap* quarter = half->GetMipmap(nullptr);
    ASSERT_NE(quarter, nullptr);

    quarter->LockBits(false);  // a fill sampling the smallest level
    b.PurgeBits(true);
    EXPECT_EQ(half->GetWidth(), 4);  // still there (a use after free under the sanitizer before)
    EXPECT_EQ(quarter->LockedBits() != nullptr, true);
    quarter->UnlockBits();

    SBitmapHolder* holder = half->AcquireHolder();
    b.PurgeBits(true);
    EXPECT_EQ(half->GetHeight(), 4);
    SBitmapHolder::Release(holder, false);

    b.PurgeBits(true);  // nothing uses them now
    EXPECT_EQ(b.GetMipmap(nullptr), nullptr);
}

TEST(SBitmapPixelTest, MipmapsAreRefusedForOddSizesOtherFormatsAndMarkedBitmaps) {
    std::vector<std::string> lines;
    SetPlayerTraceObserver([&](const char* line) { lines.emplace_back(line); });
    SBitmap odd;
    ASSERT_TRUE(odd.AllocBits(SBitmap::kFormat32Bit, 5, 4));
    EXPECT_EQ(odd.GetMipmap(nullptr), nullptr);
    SBitmap marked;
    ASSERT_TRUE(marked.AllocBits(SBitmap::kFormat16Bit, 4, 4));
    marked.m_noMipmap = true;
    EXPECT_EQ(marked.GetMipmap(nullptr), nullptr);
    EXPECT_TRUE(lines.empty());
    SBitmap mask;
    ASSERT_TRUE(mask.AllocBits(SBitmap::kFormat1Bit, 4, 4));
    EXPECT_EQ(mask.GetMipmap(nullptr), nullptr);
    SetPlayerTraceObserver(nullptr);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("Assert failed: ", 0), 0u);

    SBitmap indexed;  // an indexed bitmap's mipmap holds its colours
    ASSERT_TRUE(indexed.AllocBits(SBitmap::kFormat8BitIndexed, 2, 2));
    ASSERT_TRUE(indexed.SetColorTable(kTable, 4));
    std::memset(Row(indexed, 0), 3, 2);
    std::memset(Row(indexed, 1), 1, 2);
    SBitmap* mip = indexed.GetMipmap(nullptr);
    ASSERT_NE(mip, nullptr);
    EXPECT_EQ(Fetch(*mip, 0, 0), (Lanes{0x99, 0x91, 0x88, 0xFF}));
}

TEST(SBitmapPixelTest, ReduceHalfWritesOnlyItsRectangle) {
    // Source 4 by 2: lane values 0, 40, 80, 120 along the top row, +4 below.
    uint8_t src[2][16];
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 4; ++x)
            for (int32_t lane = 0; lane < 4; ++lane) src[y][4 * x + lane] = static_cast<uint8_t>(40 * x + 4 * y + lane);
    uint8_t dst[8];
    std::memset(dst, 0xEE, sizeof dst);
    BitmapReduceHalf(&src[0][0], 16, SBitmap::kFormat32Bit, dst, 8, {1, 2, 0, 1}, 0);
    EXPECT_EQ(std::vector<int>(dst, dst + 8), (std::vector<int>{0xEE, 0xEE, 0xEE, 0xEE, 102, 103, 104, 105}));

    std::vector<std::string> lines;
    SetPlayerTraceObserver([&](const char* line) { lines.emplace_back(line); });
    BitmapReduceHalf(&src[0][0], 16, 7, dst, 8, {0, 2, 0, 1}, 0);
    SetPlayerTraceObserver(nullptr);
    EXPECT_EQ(lines, std::vector<std::string>{"unknown bmFormat?!\n"});
    EXPECT_EQ(dst[0], 0xEE);
}

}  // namespace
