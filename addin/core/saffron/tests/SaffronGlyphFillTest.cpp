// Distance-field glyphs drawn through the rasterizer's glyph fills, beside FreeType's rendering
// of the same glyphs composed over the same background.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/BackgroundThreadPool.h"
#include "core/raster/GlyphFillData.h"
#include "core/raster/MemoryCanvas.h"
#include "core/raster/RFill.h"
#include "core/raster/RRaster.h"
#include "core/saffron/SaffronGlyphFill.h"
#include "core/saffron/testing/FontOutlines.h"
#include "platform/testing/TraceRecorder.h"

namespace {

constexpr int32_t kW = 320, kH = 96;
constexpr int32_t kBaseline = 64;

struct Pen {
    uint32_t code;
    float x;
};

// The pen positions of a text at a size, from FreeType's unhinted advances, on whole pixels (the
// reference draws at whole pixels too).
std::vector<Pen> Layout(FontOutlines& font, const char* text, int size) {
    std::vector<Pen> pens;
    FT_Set_Pixel_Sizes(font.face(), 0, static_cast<FT_UInt>(size));
    float pen = 8;
    for (const char* p = text; *p != 0; ++p) {
        const auto code = static_cast<unsigned char>(*p);
        pens.push_back({code, pen});
        if (FT_Load_Char(font.face(), code, FT_LOAD_NO_HINTING) == 0)
            pen += std::round(static_cast<float>(font.face()->glyph->advance.x) / 64.0f);
    }
    return pens;
}

// A one-pixel ramp centred on the outline, as FreeType's area coverage roughly is.
CsmRow Ramp(int size) { return CsmRow{static_cast<float>(size), 0, 0.5f, -0.5f, 1.0f, 0.5f, -0.5f}; }

struct Drawn {
    MemoryCanvas canvas;
    int32_t renders = 0;
    size_t heldWhilePainted = 0;
    size_t heldAfterFree = 0;
    int32_t paintThreads = 0;
};

// A renderer that counts the images it is asked for.
class CountingFill final : public GlyphRenderer {
public:
    explicit CountingFill(SaffronGlyphFill& inner) : m_inner(inner) {}
    void RenderPlacement(GlyphFillData* list, GlyphPlacement* placement) override {
        ++renders;
        m_inner.RenderPlacement(list, placement);
    }
    void ReleaseImage(const GlyphImage* image) override { m_inner.ReleaseImage(image); }
    int32_t renders = 0;

private:
    SaffronGlyphFill& m_inner;
};

Drawn DrawText(FontOutlines& font, const std::vector<Pen>& pens, int size, bool lcd, uint32_t argb,
               int32_t threads = 0) {
    Drawn drawn;
    drawn.canvas.Allocate(kW, kH);
    SaffronContext context;
    GlyphCacheLock lock;
    SaffronGlyphFill fill(context, lock, 10, 10);
    CountingFill counting(fill);
    SaffronFontSource source;
    source.digest = 7;
    source.emKey = 1024;
    source.outline = [&font](uint32_t code, SaffronGlyphOutline* outline) { return font.Load(code, outline); };

    RRaster raster(nullptr);
    std::unique_ptr<BackgroundThreadPool> pool;
    if (threads > 0) {
        SetPhysicalCoreCountForTesting(threads + 1);
        pool = std::make_unique<BackgroundThreadPool>(nullptr);
        raster.threadPool = pool.get();
        raster.bandingWork = 0;
    }
    raster.Attach(&drawn.canvas, nullptr, 1);
    raster.ResetEdgeTable();
    const uint8_t white[3] = {255, 255, 255};
    raster.SetBackground(white, false, nullptr, 0);
    RFill text;
    text.SetType(lcd ? RFill::kGlyphLcd : RFill::kGlyphGray);
    GlyphFillData* list = text.GlyphList();
    fill.Attach(list);
    list->renderer = &counting;
    for (const Pen& pen : pens) {
        SaffronGlyphPlacement p{};
        p.colour = argb;
        p.scaleX = p.scaleY = 1;
        p.lcd = lcd ? 1 : 0;
        p.glyphCode = static_cast<uint16_t>(pen.code);
        p.fontDigest = source.digest;
        p.x = pen.x;
        p.y = kBaseline;
        p.size = static_cast<int16_t>(size * 4);
        fill.Add(list, p, Ramp(size), &source);
    }
    REdge edges[2];
    for (int i = 0; i < 2; ++i) {
        const int32_t x = i == 0 ? 0 : kW;
        edges[i].anchor1 = {x, 0}, edges[i].anchor2 = {x, kH}, edges[i].control = {x, kH / 2};
        edges[i].isLine = 1, edges[i].fill1 = &text, edges[i].rule = REdge::kRuleWinding;
        edges[i].dir = static_cast<int8_t>(i == 0 ? 1 : -1);
    }
    edges[0].next = &edges[1];
    text.BuildPaint(&raster);
    raster.AddEdges(edges, &text, nullptr, nullptr);
    raster.Flush();
    drawn.paintThreads = raster.lastPaintThreads;
    if (threads > 0) SetPhysicalCoreCountForTesting(0);
    lock.Lock();
    drawn.heldWhilePainted = fill.heldImages();
    lock.Unlock();
    text.FreeCache();
    lock.Lock();
    drawn.heldAfterFree = fill.heldImages();
    lock.Unlock();
    drawn.renders = counting.renders;
    return drawn;
}

// FreeType's area coverage of the same glyphs in black over white, as grey levels.
std::vector<int> Reference(FontOutlines& font, const std::vector<Pen>& pens, int size) {
    std::vector<int> coverage(static_cast<size_t>(kW * kH), 0);
    FT_Set_Pixel_Sizes(font.face(), 0, static_cast<FT_UInt>(size));
    for (const Pen& pen : pens) {
        if (FT_Load_Char(font.face(), pen.code, FT_LOAD_NO_HINTING | FT_LOAD_RENDER) != 0) continue;
        const FT_GlyphSlot g = font.face()->glyph;
        const int left = static_cast<int>(pen.x) + g->bitmap_left, top = kBaseline - g->bitmap_top;
        for (unsigned j = 0; j < g->bitmap.rows; ++j)
            for (unsigned i = 0; i < g->bitmap.width; ++i) {
                const int x = left + static_cast<int>(i), y = top + static_cast<int>(j);
                if (x < 0 || y < 0 || x >= kW || y >= kH) continue;
                int& c = coverage[static_cast<size_t>(y * kW + x)];
                c = std::min(255, c + g->bitmap.buffer[j * static_cast<unsigned>(g->bitmap.pitch) + i]);
            }
    }
    std::vector<int> grey(coverage.size());
    for (size_t i = 0; i < coverage.size(); ++i) grey[i] = 255 - coverage[i];
    return grey;
}

// The canvas as grey levels: one channel, or the mean of the three.
std::vector<int> Grey(const MemoryCanvas& canvas, int channel) {
    std::vector<int> grey;
    for (int32_t y = 0; y < kH; ++y)
        for (int32_t x = 0; x < kW; ++x) {
            const uint32_t p = canvas.Pixel(x, y);
            const int b = static_cast<int>(p & 0xFF), g = static_cast<int>((p >> 8) & 0xFF),
                      r = static_cast<int>((p >> 16) & 0xFF);
            grey.push_back(channel == 0 ? b : channel == 1 ? g : channel == 2 ? r : (r + g + b + 1) / 3);
        }
    return grey;
}

// Over the box that either image marks.
double Psnr(const std::vector<int>& a, const std::vector<int>& b) {
    int x0 = kW, y0 = kH, x1 = -1, y1 = -1;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const size_t i = static_cast<size_t>(y * kW + x);
            if (a[i] == 255 && b[i] == 255) continue;
            x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
        }
    if (x1 < 0) return 0;
    double sum = 0;
    int n = 0;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x, ++n) {
            const size_t i = static_cast<size_t>(y * kW + x);
            sum += static_cast<double>((a[i] - b[i]) * (a[i] - b[i]));
        }
    return sum == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * n / sum);
}

TEST(SaffronGlyphFill, GreyGlyphsThroughTheRasterizerMatchFreeType) {
    FontOutlines font(kDejaVuSans);
    ASSERT_TRUE(font.ok());
    TraceRecorder trace;
    // Floors as for single glyphs against area coverage: the distance ramp is not an area.
    const std::pair<int, double> floors[] = {{12, 24}, {24, 31}, {48, 35}};
    for (auto [size, floor] : floors) {
        const std::vector<Pen> pens = Layout(font, "agWO&5yb", size);
        const Drawn drawn = DrawText(font, pens, size, false, 0xFF000000);
        const std::vector<int> reference = Reference(font, pens, size);
        // Images stored top first would land upside down here, far below the floor.
        const double psnr = Psnr(Grey(drawn.canvas, 1), reference);
        std::printf("%d px through the glyph fill against FreeType: %.1f dB\n", size, psnr);
        EXPECT_GE(psnr, floor) << size << " px";
        // Each image made once, and every one given back when the fill's cache is freed.
        EXPECT_EQ(drawn.renders, static_cast<int32_t>(pens.size())) << size;
        EXPECT_EQ(drawn.heldWhilePainted, pens.size()) << size;
        EXPECT_EQ(drawn.heldAfterFree, 0u) << size;
    }
    EXPECT_EQ(trace.assertFailures(), 0);
}

TEST(SaffronGlyphFill, LcdGlyphsKeepTheirShapeAndFringes) {
    FontOutlines font(kDejaVuSans);
    ASSERT_TRUE(font.ok());
    TraceRecorder trace;
    const std::vector<Pen> pens = Layout(font, "agWO&5yb", 24);
    const Drawn drawn = DrawText(font, pens, 24, true, 0xFF000000);
    const std::vector<int> reference = Reference(font, pens, 24);
    const double mean = Psnr(Grey(drawn.canvas, 3), reference);
    std::printf("24 px LCD (mean of the channels) against FreeType: %.1f dB\n", mean);
    EXPECT_GE(mean, 28.0);
    // The channels differ at the vertical edges: subpixel coverage, not grey.
    const std::vector<int> red = Grey(drawn.canvas, 2), blue = Grey(drawn.canvas, 0);
    int fringes = 0;
    for (size_t i = 0; i < red.size(); ++i) fringes += std::abs(red[i] - blue[i]) > 16 ? 1 : 0;
    EXPECT_GT(fringes, 20);
    EXPECT_EQ(drawn.heldAfterFree, 0u);
    EXPECT_EQ(trace.assertFailures(), 0);
}

TEST(SaffronGlyphFill, EqualGlyphsShareOneImageAndOversizedOnesAreNotRecorded) {
    FontOutlines font(kDejaVuSans);
    ASSERT_TRUE(font.ok());
    TraceRecorder trace;
    // Two of the same letter at the same fraction of a pixel, one at another fraction.
    const std::vector<Pen> pens = {{'e', 10.25f}, {'e', 40.25f}, {'e', 70.5f}};
    const Drawn drawn = DrawText(font, pens, 20, false, 0xFF203040);
    EXPECT_EQ(drawn.renders, 3);
    EXPECT_EQ(drawn.heldWhilePainted, 2u);
    EXPECT_EQ(drawn.heldAfterFree, 0u);
    // The first two are the same pixels, 30 columns apart.
    for (int32_t y = 0; y < kH; ++y)
        for (int32_t x = 0; x < 28; ++x)
            ASSERT_EQ(drawn.canvas.Pixel(x + 2, y), drawn.canvas.Pixel(x + 32, y)) << x << "," << y;

    SaffronContext context;
    GlyphCacheLock lock;
    SaffronGlyphFill fill(context, lock, 10, 10);
    SaffronFontSource source;
    source.emKey = 1024;
    source.outline = [&font](uint32_t code, SaffronGlyphOutline* outline) { return font.Load(code, outline); };
    RFill text;
    text.SetType(RFill::kGlyphGray);
    fill.Attach(text.GlyphList());
    SaffronGlyphPlacement p{};
    p.scaleX = p.scaleY = 1;
    p.glyphCode = 'H';
    p.x = 10;
    p.y = 1200;
    p.size = 1100 * 4;
    EXPECT_FALSE(fill.Add(text.GlyphList(), p, Ramp(1100), &source));
    p.glyphCode = ' ';  // no outline
    p.size = 80;
    EXPECT_FALSE(fill.Add(text.GlyphList(), p, Ramp(20), &source));
    EXPECT_EQ(text.GlyphList()->count, 0);
    EXPECT_EQ(trace.assertFailures(), 0);
}

TEST(SaffronGlyphFill, PaintThreadsBuildEachImageOnceAndDrawAsOneThreadDoes) {
    FontOutlines font(kDejaVuSans);
    ASSERT_TRUE(font.ok());
    TraceRecorder trace;
    // Many glyphs sharing images, so that bands on several threads reach the same ones.
    const std::vector<Pen> pens = Layout(font, "banana anagram", 18);
    for (bool lcd : {false, true}) {
        const Drawn one = DrawText(font, pens, 18, lcd, 0xFF102030);
        const Drawn banded = DrawText(font, pens, 18, lcd, 0xFF102030, 4);
        EXPECT_GT(banded.paintThreads, 0) << lcd;
        EXPECT_EQ(banded.renders, one.renders) << lcd;
        EXPECT_EQ(banded.heldWhilePainted, one.heldWhilePainted) << lcd;
        EXPECT_EQ(banded.heldAfterFree, 0u) << lcd;
        EXPECT_EQ(std::memcmp(one.canvas.Bits(), banded.canvas.Bits(), static_cast<size_t>(one.canvas.RowBytes()) * kH),
                  0)
            << lcd;
    }
    EXPECT_EQ(trace.assertFailures(), 0);
}

}  // namespace
