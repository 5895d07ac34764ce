#include <gtest/gtest.h>

#include <climits>

#include <memory>
#include <queue>
#include <vector>

#include "FilterTesting.h"
#include "core/bmpfilters/BitmapPixelOps.h"

namespace {

using Ops = BitmapPixelOps;

TEST(BitmapPixelOps, SinglePixels) {
    auto canvas = PixelCanvas::Create(4, 4, 1);
    canvas->SetPixel(1, 1, 0x80400000);
    EXPECT_EQ(Ops::GetPixel32(canvas.get(), 1, 1), 0x807F0000u);
    EXPECT_EQ(Ops::GetPixel32(canvas.get(), -1, 1), 0u);
    Ops::SetPixel(canvas.get(), 2, 2, 0xFFFFFF);  // transparent stays transparent
    EXPECT_EQ(canvas->Pixel(2, 2), 0u);
    Ops::SetPixel(canvas.get(), 1, 1, 0x00FF00);
    EXPECT_EQ(canvas->Pixel(1, 1), 0x80008000u);
    Ops::SetPixel32(canvas.get(), 0, 0, 0x80FF0000);
    EXPECT_EQ(canvas->Pixel(0, 0), 0x80800000u);
    Ops::SetPixel32(canvas.get(), 9, 0, 0xFFFFFFFF);  // outside: nothing
    auto opaque = PixelCanvas::Create(2, 2, 0);
    Ops::SetPixel32(opaque.get(), 1, 0, 0x10203040);
    EXPECT_EQ(Ops::GetPixel32(opaque.get(), 1, 0), 0xFF203040u);
}

// A plain 4-connected fill written as a breadth-first search, for comparison.
std::vector<uint32_t> ReferenceFill(PixelCanvas* c, int x, int y, uint32_t colour) {
    const int w = c->CanvasWidth(), h = c->CanvasHeight();
    std::vector<uint32_t> px(static_cast<size_t>(w) * h);
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i) px[j * w + i] = c->Pixel(i, j);
    const uint32_t target = px[y * w + x];
    std::queue<std::pair<int, int>> q;
    q.push({x, y});
    while (!q.empty()) {
        auto [i, j] = q.front();
        q.pop();
        if (i < 0 || j < 0 || i >= w || j >= h || px[j * w + i] != target) continue;
        px[j * w + i] = colour;
        q.push({i + 1, j}), q.push({i - 1, j}), q.push({i, j + 1}), q.push({i, j - 1});
    }
    return px;
}

TEST(BitmapPixelOps, FloodFillCoversTheRegionReachedFromBelow) {
    // A maze of walls: each region reached from the seed's row going down and through wide runs.
    auto canvas = PixelCanvas::Create(24, 16, 1);
    for (int j = 0; j < 16; ++j)
        for (int i = 0; i < 24; ++i) canvas->SetPixel(i, j, (i % 6 == 3 && j % 5 != 2) ? 0xFF000000u : 0xFFFFFFFFu);
    const auto expected = ReferenceFill(canvas.get(), 0, 0, 0xFF00FF00);
    SRECT changed;
    ASSERT_TRUE(Ops::FloodFillCanvas(canvas.get(), canvas->Bounds(), 0, 0, 0xFF00FF00, &changed));
    for (int j = 0; j < 16; ++j)
        for (int i = 0; i < 24; ++i) ASSERT_EQ(canvas->Pixel(i, j), expected[j * 24 + i]) << i << "," << j;
    EXPECT_EQ(changed, MakeRect(0, 0, 24, 16));
    EXPECT_FALSE(Ops::FloodFillCanvas(canvas.get(), canvas->Bounds(), 0, 0, 0xFF00FF00, &changed));

    // A one-pixel-wide vertical line seeded in its middle: above the seed as well as below it.
    auto line = PixelCanvas::Create(3, 9, 1);
    for (int j = 0; j < 9; ++j) line->SetPixel(1, j, 0xFFFFFFFF);
    ASSERT_TRUE(Ops::FloodFillCanvas(line.get(), line->Bounds(), 1, 4, 0xFF0000FF, &changed));
    for (int j = 0; j < 9; ++j) EXPECT_EQ(line->Pixel(1, j), 0xFF0000FFu) << j;
    EXPECT_EQ(changed, MakeRect(1, 0, 2, 9));

    // The maze again, seeded in its middle: every pixel the seed reaches, up and down.
    for (int j = 0; j < 16; ++j)
        for (int i = 0; i < 24; ++i) canvas->SetPixel(i, j, (i % 6 == 3 && j % 5 != 2) ? 0xFF000000u : 0xFFFFFFFFu);
    const auto fromMiddle = ReferenceFill(canvas.get(), 10, 9, 0xFF00FF00);
    ASSERT_TRUE(Ops::FloodFillCanvas(canvas.get(), canvas->Bounds(), 10, 9, 0xFF00FF00, &changed));
    for (int j = 0; j < 16; ++j)
        for (int i = 0; i < 24; ++i) ASSERT_EQ(canvas->Pixel(i, j), fromMiddle[j * 24 + i]) << i << "," << j;
}

TEST(BitmapPixelOps, ColourBounds) {
    auto canvas = PixelCanvas::Create(10, 8, 1);
    SRECT r;
    ASSERT_TRUE(Ops::GetColorBoundsRect(canvas.get(), canvas->Bounds(), 0xFFFFFFFF, 0xFF112233, &r, true));
    EXPECT_EQ(r, MakeRect(0, 0, 0, 0));
    canvas->SetPixel(0, 0, 0xFF112233);
    Ops::GetColorBoundsRect(canvas.get(), canvas->Bounds(), 0xFFFFFFFF, 0xFF112233, &r, true);
    EXPECT_EQ(r, MakeRect(0, 0, 1, 1));
    canvas->SetPixel(7, 3, 0xFF112233);
    canvas->SetPixel(2, 6, 0xFF112299);
    Ops::GetColorBoundsRect(canvas.get(), canvas->Bounds(), 0xFFFFFF00, 0xFF112200, &r, true);
    EXPECT_EQ(r, MakeRect(0, 0, 8, 7));
    Ops::GetColorBoundsRect(canvas.get(), canvas->Bounds(), 0xFFFFFFFF, 0, &r, false);
    EXPECT_EQ(r, MakeRect(0, 0, 8, 7));
    Ops::GetColorBoundsRect(canvas.get(), MakeRect(1, 1, 10, 8), 0xFFFFFFFF, 0xFF112233, &r, true);
    EXPECT_EQ(r, MakeRect(6, 2, 7, 3));  // relative to the rectangle
}

TEST(BitmapPixelOps, ThresholdCountsAndWrites) {
    auto src = RandomCanvas(12, 9, 4);
    int transparent = 0;
    for (int j = 0; j < 9; ++j)
        for (int i = 0; i < 12; ++i) transparent += (src->Pixel(i, j) >> 24) == 0;
    auto dst = PixelCanvas::Create(12, 9, 1);
    EXPECT_EQ(Ops::Threshold(src.get(), dst.get(), src->Bounds(), 0, 0, 0, 0xFFFF0000, 0xFF000000, Ops::kEqual, true),
              static_cast<uint32_t>(transparent));
    for (int j = 0; j < 9; ++j)
        for (int i = 0; i < 12; ++i)
            ASSERT_EQ(dst->Pixel(i, j), (src->Pixel(i, j) >> 24) == 0 ? 0xFFFF0000u : src->Pixel(i, j));
    EXPECT_EQ(Ops::Threshold(src.get(), dst.get(), src->Bounds(), 0, 0, 0, 0, 0, 9, true), 0u);
    auto untouched = PixelCanvas::Create(12, 9, 1);
    Ops::Threshold(src.get(), untouched.get(), src->Bounds(), 0, 0, 0x80000000, 7, 0xFF000000, Ops::kGreaterEqual,
                   false);
    for (int j = 0; j < 9; ++j)
        for (int i = 0; i < 12; ++i) ASSERT_EQ(untouched->Pixel(i, j), src->Pixel(i, j) >= 0x80000000u ? 7u : 0u);
}

TEST(BitmapPixelOps, ChannelCopyMergeAndPaletteMap) {
    auto src = PixelCanvas::Create(1, 1, 0);
    src->SetPixel(0, 0, 0xFF102030);
    auto dst = PixelCanvas::Create(1, 1, 1);
    dst->SetPixel(0, 0, 0xFF000000);
    Ops::CopyChannel(dst.get(), src.get(), src->Bounds(), 0, 0, 4, 8);  // blue into alpha
    EXPECT_EQ(dst->Pixel(0, 0), 0x30000000u);
    Ops::CopyChannel(dst.get(), src.get(), src->Bounds(), 0, 0, 3, 1);  // no such source channel: 0
    EXPECT_EQ(dst->Pixel(0, 0), 0x30000000u);

    auto base = PixelCanvas::Create(1, 1, 0);
    base->SetPixel(0, 0, 0xFF000000);
    Ops::Merge(base.get(), src.get(), src->Bounds(), 0, 0, 128, 256, 0, 0);
    EXPECT_EQ(base->Pixel(0, 0), 0xFF082000u);

    int32_t red[256];
    for (int i = 0; i < 256; ++i) red[i] = (255 - i) << 16;
    auto mapped = PixelCanvas::Create(1, 1, 0);
    Ops::PaletteMap(src.get(), mapped.get(), src->Bounds(), 0, 0, red, nullptr, nullptr, nullptr);
    EXPECT_EQ(mapped->Pixel(0, 0), 0xFFEF2030u);
}

TEST(BitmapPixelOps, CompareReportsDifferences) {
    auto a = PixelCanvas::Create(3, 2, 1), b = PixelCanvas::Create(3, 2, 1);
    a->SetPixel(0, 0, 0xFF302010);
    b->SetPixel(0, 0, 0xFF102030);
    a->SetPixel(2, 1, 0xFF000000);
    b->SetPixel(2, 1, 0x80000000);
    auto d = Ops::Compare(a.get(), b.get());
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->Pixel(0, 0), 0xFF2000E0u);
    EXPECT_EQ(Ops::GetPixel32(d.get(), 2, 1), 0x7FFFFFFFu);
    EXPECT_EQ(d->Pixel(1, 0), 0u);
    EXPECT_EQ(Ops::Compare(a.get(), a.get()), nullptr);
    auto c = PixelCanvas::Create(3, 3, 1);
    EXPECT_EQ(Ops::Compare(a.get(), c.get()), nullptr);
}

TEST(BitmapPixelOps, HitTests) {
    auto opaque = PixelCanvas::Create(10, 10, 0), other = PixelCanvas::Create(5, 5, 0);
    EXPECT_TRUE(Ops::HitTestPoint(opaque.get(), 0, 0, 0, 10, 0));  // the far edge counts
    EXPECT_FALSE(Ops::HitTestPoint(opaque.get(), 0, 0, 0, 11, 0));
    EXPECT_TRUE(Ops::HitTestBitmap(opaque.get(), 0, 0, 0, other.get(), 0, 10, 0));  // touching
    EXPECT_FALSE(Ops::HitTestBitmap(opaque.get(), 0, 0, 0, other.get(), 0, 11, 0));
    auto clear = PixelCanvas::Create(10, 10, 1);
    clear->SetPixel(4, 4, 0x90000000);
    EXPECT_TRUE(Ops::HitTestPoint(clear.get(), 0x80, 100, 100, 104, 104));
    EXPECT_FALSE(Ops::HitTestPoint(clear.get(), 0x90, 100, 100, 104, 104));
    EXPECT_TRUE(Ops::HitTestRect(clear.get(), 0x90, 0, 0, MakeRect(3, 3, 5, 5)));
    EXPECT_FALSE(Ops::HitTestRect(clear.get(), 0x10, 0, 0, MakeRect(5, 5, 9, 9)));
    auto clear2 = PixelCanvas::Create(4, 4, 1);
    clear2->SetPixel(0, 0, 0xFF000000);
    EXPECT_TRUE(Ops::HitTestBitmap(clear.get(), 0x80, 0, 0, clear2.get(), 0x80, 4, 4));
    EXPECT_FALSE(Ops::HitTestBitmap(clear.get(), 0x80, 0, 0, clear2.get(), 0x80, 5, 4));
    EXPECT_TRUE(Ops::HitTestBitmap(clear.get(), 0x80, 0, 0, other.get(), 0, 2, 2));
    // Corners near the largest coordinate (script positions): the far edges stay in 32 bits.
    constexpr int32_t kFar = INT32_MAX - 3;
    EXPECT_TRUE(Ops::HitTestBitmap(clear.get(), 0x80, kFar - 4, kFar - 4, clear2.get(), 0x80, kFar, kFar));
    EXPECT_FALSE(Ops::HitTestBitmap(clear.get(), 0x80, kFar, kFar, clear2.get(), 0x80, kFar - 2, kFar - 2));
    EXPECT_TRUE(Ops::HitTestBitmap(opaque.get(), 0, kFar, 0, other.get(), 0, kFar, 3));
    EXPECT_FALSE(Ops::HitTestRect(clear.get(), 0x10, kFar, kFar, MakeRect(0, 0, 5, 5)));
    EXPECT_TRUE(Ops::HitTestRect(clear.get(), 0x80, kFar - 4, kFar - 4, MakeRect(kFar, kFar, kFar + 1, kFar + 1)));
}

}  // namespace
