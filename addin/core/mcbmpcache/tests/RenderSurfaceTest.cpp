#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/bmpfilters/BlurBitmapFilter.h"
#include "core/bmpfilters/ColorMatrixBitmapFilter.h"
#include "core/bmpfilters/ConvolutionBitmapFilter.h"
#include "core/bmpfilters/PixelCanvas.h"
#include "core/bmpfilters/PixelHelpers.h"
#include "core/bmpfilters/ShadowBitmapFilter.h"
#include "core/mcbmpcache/RenderSurface.h"
#include "vm/memory/PlayerTelemetry.h"

namespace {

class RecordingTelemetry : public zvm::PlayerTelemetry {
public:
    uint64_t GetTime() override { return ++m_time; }
    void WriteStringMetric(const char* name, const char* text) override {
        details.push_back(std::string(name) + " " + text);
    }
    void WriteSpan(const char* name, uint64_t, bool) override { spans.emplace_back(name); }
    std::vector<std::string> details;
    std::vector<std::string> spans;

private:
    uint64_t m_time = 0;
};

std::unique_ptr<PixelCanvas> Square(int32_t size) {
    auto c = PixelCanvas::Create(size, size, 1);
    for (int y = size / 4; y < size * 3 / 4; ++y)
        for (int x = size / 4; x < size * 3 / 4; ++x) c->SetPixel(x, y, 0xFF3366CC);
    return c;
}

// Sizes filtBits from the filters' rectangles as the layout does.
void SizeFilteredBits(RenderSurface* s) {
    SRECT r = s->bits->Bounds();
    for (BitmapFilter* f = s->filters.head; f != nullptr; f = f->next) f->CalcFilterRect(r, r, &r, 1, {});
    s->filtBits = PixelCanvas::Create(r.xmax - r.xmin, r.ymax - r.ymin, 1);
}

// The chain against the same filters applied one after another by hand.
TEST(RenderSurface, FilterChainMatchesTheFiltersAppliedInTurn) {
    RenderSurface s;
    s.bits = Square(24);
    s.filters.Append(new BlurBitmapFilter());
    s.filters.Append(new DropShadowBitmapFilter());
    auto* matrix = new ColorMatrixBitmapFilter();
    matrix->matrix[0] = 0.5f;
    matrix->Prepare();
    s.filters.Append(matrix);
    SizeFilteredBits(&s);
    RecordingTelemetry telemetry;
    telemetry.active = true;
    s.telemetry = &telemetry;
    s.RunFilterChain(nullptr, false, {});
    EXPECT_EQ(s.lastIntermediateCount, 2);
    ASSERT_EQ(telemetry.details.size(), 3u);
    EXPECT_EQ(telemetry.details[0], ".rend.surface.filter zorvel.filters.BlurFilter");
    EXPECT_EQ(telemetry.details[2], ".rend.surface.filter zorvel.filters.ColorMatrixFilter");
    EXPECT_EQ(telemetry.nesting, 0);

    // By hand.
    PixelCanvas* src = s.bits.get();
    std::unique_ptr<PixelCanvas> keep;
    for (BitmapFilter* f = s.filters.head; f != nullptr; f = f->next) {
        SRECT out;
        f->CalcFilterRect(src->Bounds(), src->Bounds(), &out, 1, {});
        auto dst = PixelCanvas::Create(out.xmax - out.xmin, out.ymax - out.ymin, 1);
        ASSERT_TRUE(f->Apply(src, src->Bounds(), dst.get(), out, src->Bounds(), {}));
        keep = std::move(dst);
        src = keep.get();
    }
    ASSERT_EQ(keep->CanvasWidth(), s.filtBits->CanvasWidth());
    for (int y = 0; y < keep->CanvasHeight(); ++y)
        for (int x = 0; x < keep->CanvasWidth(); ++x) ASSERT_EQ(s.filtBits->Pixel(x, y), keep->Pixel(x, y));
}

// A window of the filtered result holds the same pixels as that part of the whole result, for
// every kind of last filter, after an intermediate, and under the older content's offsets.
TEST(RenderSurface, AFilteredWindowHoldsThoseOfTheWholeResultsPixels) {
    using Make = std::function<void(FilterList*)>;
    auto shadow = [](double distance, double angle, bool inner, bool knockout) {
        auto* f = new DropShadowBitmapFilter();
        f->distance = distance, f->angle = angle, f->inner = inner, f->knockout = knockout;
        f->color = 0xC0802040;
        return f;
    };
    const std::vector<std::pair<const char*, Make>> chains = {
        {"far shadow right", [&](FilterList* l) { l->Append(shadow(300, 0.2, false, false)); }},
        {"far shadow up left", [&](FilterList* l) { l->Append(shadow(250, 3.6, false, false)); }},
        {"inner knockout shadow", [&](FilterList* l) { l->Append(shadow(6, 1, true, true)); }},
        {"blur", [](FilterList* l) { l->Append(new BlurBitmapFilter()); }},
        {"glow", [](FilterList* l) { l->Append(new GlowBitmapFilter()); }},
        {"bevel", [](FilterList* l) { l->Append(new BevelBitmapFilter()); }},
        {"colour matrix",
         [](FilterList* l) {
             auto* m = new ColorMatrixBitmapFilter();
             m->matrix[0] = 0.5f, m->matrix[19] = 40;
             m->Prepare();
             l->Append(m);
         }},
        {"convolution",
         [](FilterList* l) {
             auto* c = new ConvolutionBitmapFilter();
             c->SetMatrixSize(3, 3);
             c->matrix = {0, 1, 0, 1, 2, 1, 0, 1, 0};
             c->divisor = 6;
             l->Append(c);
         }},
        {"blur then far shadow",
         [&](FilterList* l) {
             l->Append(new BlurBitmapFilter());
             l->Append(shadow(200, 0.5, false, false));
         }},
        // Stages before the last kept only as far as later filters read them.
        {"far shadow then blur",
         [&](FilterList* l) {
             l->Append(shadow(300, 0.2, false, false));
             l->Append(new BlurBitmapFilter());
         }},
        {"inner shadow, far shadow, colour matrix lighting transparent pixels",
         [&](FilterList* l) {
             l->Append(shadow(9, 2.5, true, false));
             l->Append(shadow(260, 3.6, false, false));
             auto* m = new ColorMatrixBitmapFilter();
             m->matrix[0] = 0.5f, m->matrix[19] = 40;
             m->Prepare();
             l->Append(m);
         }},
        {"glow, far bevel, blur",
         [&](FilterList* l) {
             l->Append(new GlowBitmapFilter());
             auto* b = new BevelBitmapFilter();
             b->distance = 220;
             l->Append(b);
             l->Append(new BlurBitmapFilter());
         }},
        {"far shadow, inner glow, gradient glow, gradient bevel",
         [&](FilterList* l) {
             l->Append(shadow(280, 0.4, false, false));
             auto* inner = new GlowBitmapFilter();
             inner->inner = true;
             l->Append(inner);
             for (const bool bevel : {false, true}) {
                 auto* g = new GradientBitmapFilter(bevel);
                 g->stops.count = 2;
                 g->stops.colors[0] = 0x00FF0000, g->stops.colors[1] = 0xFF00FF00;
                 g->stops.ratios[0] = 0, g->stops.ratios[1] = 255;
                 g->distance = bevel ? 30 : 5;
                 g->RebuildRamp();
                 l->Append(g);
             }
         }},
        {"far shadow then convolution (read whole)",
         [&](FilterList* l) {
             l->Append(shadow(240, 0.9, false, true));
             auto* c = new ConvolutionBitmapFilter();
             c->SetMatrixSize(3, 3);
             c->matrix = {0, 1, 0, 1, 2, 1, 0, 1, 0};
             c->divisor = 6;
             c->clamp = 1;
             l->Append(c);
         }},
    };
    const SRECT windows[] = {MakeRect(0, 0, 40, 30), MakeRect(13, 7, 61, 45), MakeRect(200, 150, 260, 190)};
    for (int32_t version : {0, 9}) {
        SetFilterEnvironment(FilterEnvironment{nullptr, nullptr, version});
        for (const auto& [name, make] : chains) {
            RenderSurface whole;
            whole.bits = Square(40);
            make(&whole.filters);
            SizeFilteredBits(&whole);
            whole.RunFilterChain(nullptr, false, {});
            // Older content's inner shadows place a clipped output differently: no window.
            if (!whole.CanWindowFilteredBits({})) {
                EXPECT_EQ(version, 9);
                continue;
            }
            if (version == 9) EXPECT_STRNE(name, "inner knockout shadow");
            for (const SRECT& window : windows) {
                const SRECT w = IntersectRects(window, whole.filtBits->Bounds());
                if (RectIsEmptyOrDegenerate(w)) continue;
                SCOPED_TRACE(std::string(name) + " version " + std::to_string(version) + " window at " +
                             std::to_string(w.xmin) + "," + std::to_string(w.ymin));
                RenderSurface part;
                part.bits = Square(40);
                make(&part.filters);
                part.filtWindow = w;
                part.filtBits = PixelCanvas::Create(w.xmax - w.xmin, w.ymax - w.ymin, 1);
                part.RunFilterChain(nullptr, false, {});
                int32_t wrong = 0;
                for (int y = w.ymin; y < w.ymax; ++y)
                    for (int x = w.xmin; x < w.xmax; ++x)
                        wrong += part.filtBits->Pixel(x - w.xmin, y - w.ymin) != whole.filtBits->Pixel(x, y);
                EXPECT_EQ(wrong, 0);
            }
        }
    }
    SetFilterEnvironment(FilterEnvironment{});
}

// A shadow thrown far early in the chain: with a window on the result, no stage before the last
// gets a canvas much larger than the window and what the later filters read around it.
TEST(RenderSurface, AFarShadowBeforeTheLastFilterGetsOnlyTheWindowsPixels) {
    auto make = [](RenderSurface* s) {
        s->bits = Square(40);
        auto* shadow = new DropShadowBitmapFilter();
        shadow->distance = 3000, shadow->angle = 0.7;
        s->filters.Append(shadow);
        s->filters.Append(new BlurBitmapFilter());
        auto* m = new ColorMatrixBitmapFilter();
        m->matrix[0] = 0.5f;
        m->Prepare();
        s->filters.Append(m);
    };
    RenderSurface whole;
    make(&whole);
    SizeFilteredBits(&whole);
    whole.RunFilterChain(nullptr, false, {});
    EXPECT_EQ(whole.lastIntermediateCount, 2);
    EXPECT_GT(whole.lastIntermediatePixels, 4'000'000);
    // The window over where the shadow lands.
    const SRECT w = MakeRect(whole.filtBits->CanvasWidth() - 60, whole.filtBits->CanvasHeight() - 50,
                             whole.filtBits->CanvasWidth() - 10, whole.filtBits->CanvasHeight() - 10);
    RenderSurface part;
    make(&part);
    part.filtWindow = w;
    part.filtBits = PixelCanvas::Create(w.xmax - w.xmin, w.ymax - w.ymin, 1);
    part.RunFilterChain(nullptr, false, {});
    EXPECT_EQ(part.lastIntermediateCount, 2);
    EXPECT_LT(part.lastIntermediatePixels, 80 * 70);
    int32_t wrong = 0, shown = 0;
    for (int y = w.ymin; y < w.ymax; ++y)
        for (int x = w.xmin; x < w.xmax; ++x) {
            wrong += part.filtBits->Pixel(x - w.xmin, y - w.ymin) != whole.filtBits->Pixel(x, y);
            shown += (whole.filtBits->Pixel(x, y) >> 24) != 0;
        }
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(shown, 0);
}

// Bits are opaque only when nothing can be transparent; a change of that makes new bits.
TEST(RenderSurface, BitsAreOpaqueOnlyWhenNothingCanBeTransparent) {
    struct Case {
        const char* name;
        uint32_t reasons;
        bool filter, rotated, alwaysAlpha;
        int32_t format;
    };
    constexpr uint32_t kCached = RenderSurface::kReasonCacheAsBitmap;
    constexpr uint32_t kOpaque = RenderSurface::kReasonOpaqueBackground;
    const Case cases[] = {
        {"cached over a background", kCached | kOpaque, false, false, false, 0},
        {"cached alone", kCached, false, false, false, 1},
        {"with a filter", kCached | kOpaque, true, false, false, 1},
        {"turned", kCached | kOpaque, false, true, false, 1},
        {"render mode with alpha", kCached | kOpaque, false, false, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RenderSurface s;
        s.reasons = c.reasons;
        s.alwaysAlpha = c.alwaysAlpha;
        if (c.filter) s.filters.Append(new BlurBitmapFilter());
        s.bitsSize = SPOINT{20, 10};
        ASSERT_TRUE(s.AllocateBitmaps(c.rotated, true, false, 0x4101, 0x2101));
        EXPECT_EQ(s.bits->PixelFormat(), c.format);
        EXPECT_EQ(s.bitsFormat, c.format);
        EXPECT_TRUE(s.newBits);
        // The same need keeps the buffer; the other format makes a new one.
        EXPECT_FALSE(s.BitsNeedRealloc(c.rotated));
        if (c.format == 0) EXPECT_TRUE(s.BitsNeedRealloc(true));
    }
    EXPECT_EQ(RenderSurface::ChooseUsages(true, true, true).bits, 0x4101u);
    EXPECT_EQ(RenderSurface::ChooseUsages(true, true, true).filtBits, 0x2101u);
    EXPECT_EQ(RenderSurface::ChooseUsages(false, true, false).bits, 0x4000u);
    EXPECT_EQ(RenderSurface::ChooseUsages(false, true, true).filtBits, 0x0400u);
    EXPECT_EQ(RenderSurface::ChooseUsages(false, false, true).bits, 0x4101u);
}

// Buffers are kept while large enough and three quarters used; a smaller need gets a buffer of
// exactly its size, a growing one at least the largest size since; filtBits always fits exactly.
TEST(RenderSurface, BuffersAreReusedWhileLargeEnoughAndMostlyUsed) {
    RenderSurface s;
    s.reasons = RenderSurface::kReasonCacheAsBitmap;
    s.filters.Append(new BlurBitmapFilter());
    struct Step {
        SPOINT need;
        bool newBits;
        SPOINT canvas;
    };
    const Step steps[] = {
        {{100, 100}, true, {100, 100}},  // first
        {{90, 95}, false, {100, 100}},   // 85.5 % used: kept
        {{120, 80}, true, {120, 100}},   // wider: grown to the largest seen in each direction
        {{110, 90}, false, {120, 100}},  // 82.5 %: kept
        {{60, 60}, true, {60, 60}},      // 30 %: exactly the need
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(std::to_string(step.need.x) + "x" + std::to_string(step.need.y));
        s.bitsSize = step.need;
        ASSERT_TRUE(s.AllocateBitmaps(false, true, false, 0x4101, 0x2101));
        EXPECT_EQ(s.newBits, step.newBits);
        EXPECT_EQ(s.bits->CanvasWidth(), step.canvas.x);
        EXPECT_EQ(s.bits->CanvasHeight(), step.canvas.y);
        EXPECT_EQ(s.BitsBounds(), MakeRect(0, 0, step.need.x, step.need.y));
    }
    s.filtBitsSize = SPOINT{50, 40};
    ASSERT_TRUE(s.AllocateBitmaps(false, false, true, 0x4101, 0x2101));
    PixelCanvas* made = s.filtBits.get();
    s.filtersDirty = false;
    ASSERT_TRUE(s.AllocateBitmaps(false, false, true, 0x4101, 0x2101));
    EXPECT_EQ(s.filtBits.get(), made);
    EXPECT_FALSE(s.filtersDirty);
    s.filtBitsSize = SPOINT{50, 39};  // one row less: remade at the exact size
    ASSERT_TRUE(s.AllocateBitmaps(false, false, true, 0x4101, 0x2101));
    EXPECT_EQ(s.filtBits->CanvasHeight(), 39);
    EXPECT_TRUE(s.filtersDirty);
    EXPECT_EQ(s.filtBitsUsage, 0x2101u);

    // Dropping what no longer fits: the next update makes new buffers.
    s.bitsSize = SPOINT{10, 10};
    EXPECT_TRUE(s.DropUnneededBits(false));
    EXPECT_EQ(s.bits, nullptr);
    EXPECT_FALSE(s.DropUnneededBits(false));
    s.bitsSize = SPOINT{0, 10};
    EXPECT_FALSE(s.BitsNeedRealloc(false));
}

// A failure to make bits is reported once and never tried again; a purged buffer is made anew.
TEST(RenderSurface, FailedBitsAreNotTriedAgainAndPurgedOnesAreRemade) {
    RenderSurface s;
    s.reasons = RenderSurface::kReasonCacheAsBitmap;
    int32_t attempts = 0;
    bool fail = false;
    uint32_t usage = 0;
    s.makeCanvas = [&](int32_t w, int32_t h, int32_t format, uint32_t u) {
        ++attempts;
        usage = u;
        return fail ? nullptr : PixelCanvas::Create(w, h, format);
    };
    s.bitsSize = SPOINT{30, 20};
    ASSERT_TRUE(s.AllocateBitmaps(false, true, false, 0x4000, 0x2101));
    EXPECT_EQ(usage, 0x4000u);
    s.bits.reset();  // taken by the memory cache
    s.bitsPurged = true;
    ASSERT_TRUE(s.AllocateBitmaps(false, true, false, 0x4101, 0x2101));
    EXPECT_TRUE(s.newBits);
    EXPECT_EQ(attempts, 2);
    s.bits.reset();
    fail = true;
    EXPECT_FALSE(s.AllocateBitmaps(false, true, false, 0x4101, 0x2101));
    EXPECT_TRUE(s.bitsFailed);
    fail = false;
    EXPECT_FALSE(s.AllocateBitmaps(false, true, false, 0x4101, 0x2101));
    EXPECT_EQ(attempts, 3);
    EXPECT_EQ(s.bits, nullptr);
}

TEST(RenderSurface, ColourTransformAppliesToTheFilteredPixels) {
    RenderSurface s;
    s.bits = Square(16);
    s.filters.Append(new BlurBitmapFilter());
    SizeFilteredBits(&s);
    ColorTransform half;
    half.channel[ColorTransform::kAlpha].mul = 128;
    half.UpdateKind();
    s.RunFilterChain(&half, false, {});
    auto plain = PixelCanvas::Create(s.filtBits->CanvasWidth(), s.filtBits->CanvasHeight(), 1);
    SRECT out;
    s.filters.head->CalcFilterRect(s.bits->Bounds(), s.bits->Bounds(), &out, 1, {});
    s.filters.head->Apply(s.bits.get(), s.bits->Bounds(), plain.get(), out, s.bits->Bounds(), {});
    const uint32_t centre = plain->Pixel(10, 10);
    uint32_t halved = 0;  // an alpha-only transform scales every byte
    for (int shift = 0; shift < 32; shift += 8) halved |= ((((centre >> shift) & 0xFF) * 128) >> 8) << shift;
    EXPECT_EQ(s.filtBits->Pixel(10, 10), halved);
    // A target with a hardware surface applies it itself.
    s.RunFilterChain(&half, true, {});
    EXPECT_EQ(s.filtBits->Pixel(10, 10), centre);
}

TEST(RenderSurface, SingleFilterRefiltersOnlyTheDirtyRectangles) {
    RenderSurface s;
    s.bits = Square(32);
    s.antialias = 4;
    s.filters.Append(new BlurBitmapFilter());
    SizeFilteredBits(&s);
    s.RunFilterChain(nullptr, false, {});
    // Change the source everywhere, but mark only its top-left corner dirty.
    FillCanvasRect(s.bits.get(), s.bits->Bounds(), 0xFFFFFFFF);
    s.dirtyRects = {MakeRect(0, 0, 16 * 4, 8 * 4)};
    s.RunSingleFilterOnDirtyRects(nullptr, false, {});
    EXPECT_EQ(s.filtBits->Pixel(8, 6), 0xFFFFFFFFu);
    EXPECT_NE(s.filtBits->Pixel(24, 24), 0xFFFFFFFFu);  // outside the dirty rectangle's reach
}

TEST(RenderSurface, BoundsSnapToTheSupersamplingAndGrowByTheFilters) {
    RenderSurface s;
    s.antialias = 4;
    GeomMatrix m;
    m.a = m.d = 0x10000;
    SRECT r = MakeRect(1, 2, 9, 6);
    ASSERT_TRUE(s.SetBounds(m, &r, {}, 9));
    EXPECT_EQ(s.bounds, MakeRect(0, 0, 12, 8));
    r = MakeRect(1, 2, 9, 6);
    s.SetBounds(m, &r, {}, 8);
    EXPECT_EQ(s.bounds, MakeRect(0, 0, 15, 11));
    // A blur grows both the reported and the filtered bounds by its outset times the factor.
    s.filters.Append(new BlurBitmapFilter());
    m.tx = 40;
    m.ty = 80;
    r = MakeRect(41, 82, 49, 86);
    s.SetBounds(m, &r, {}, 10);
    EXPECT_EQ(s.bounds, MakeRect(0, 0, 12, 8));
    EXPECT_EQ(s.renderTransform.tx, 0);
    EXPECT_EQ(s.filteredBounds, MakeRect(-8, -8, 20, 16));
    EXPECT_EQ(r, MakeRect(33, 74, 57, 94));
}

TEST(RenderSurface, AlphaMasksSoftenAndClearOutside) {
    RenderSurface object, mask;
    object.antialias = mask.antialias = 4;
    object.bits = PixelCanvas::Create(10, 10, 1);
    FillCanvasRect(object.bits.get(), object.bits->Bounds(), 0xFFC08040);
    object.origin.x = 8;  // 2 pixels right in the parent
    // The mask covers pixels 4..9 of the parent in both directions, half transparent at its left.
    mask.bits = PixelCanvas::Create(6, 6, 1);
    FillCanvasRect(mask.bits.get(), mask.bits->Bounds(), 0xFF000000);
    FillCanvasRect(mask.bits.get(), MakeRect(0, 0, 1, 6), 0x80000000);
    mask.filtOrigin.x = mask.filtOrigin.y = 16;
    object.ApplyAlphaMask(mask, false);
    EXPECT_EQ(object.bits->Pixel(2, 4), 0x7F604020u);  // parent (4, 4): alpha 128, rounded down
    EXPECT_EQ(object.bits->Pixel(5, 6), 0xFFC08040u);  // inside at alpha 255
    EXPECT_EQ(object.bits->Pixel(1, 5), 0u);           // left of the mask
    EXPECT_EQ(object.bits->Pixel(5, 3), 0u);           // above it
    EXPECT_EQ(object.bits->Pixel(7, 7), 0xFFC08040u);  // parent (9, 9), the mask's last pixel
    EXPECT_EQ(object.bits->Pixel(8, 7), 0u);

    // Inside: both matched in the object's own space, so the mask starts at object pixel 4.
    FillCanvasRect(object.bits.get(), object.bits->Bounds(), 0xFFC08040);
    object.ApplyAlphaMask(mask, true);
    EXPECT_EQ(object.bits->Pixel(4, 4), 0x7F604020u);
    EXPECT_EQ(object.bits->Pixel(3, 5), 0u);

    // No mask pixels: all transparent, and the message.
    RenderSurface empty;
    FillCanvasRect(object.bits.get(), object.bits->Bounds(), 0xFFC08040);
    object.ApplyAlphaMask(empty, false);
    EXPECT_EQ(object.bits->Pixel(5, 5), 0u);
}

TEST(RenderSurface, PointTestsReleaseAndPurging) {
    RenderSurface s;
    s.toBitsMatrix.a = s.toBitsMatrix.d = 0x10000;
    s.bitsRect = MakeRect(0, 0, 100, 50);
    GeomMatrix m;
    m.a = m.d = 0x10000;
    SPOINT p;
    p.x = 100;  // the right edge counts as inside
    p.y = 10;
    EXPECT_TRUE(s.HitTestPoint(&m, &p));
    p.x = 101;
    EXPECT_FALSE(s.HitTestPoint(&m, &p));
    // A scroll clip tested by its edges: a triangle (0, 0), (40, 0), (0, 40).
    s.reasons = RenderSurface::kReasonScrollRect;
    s.scrollClipEdges = {{0, 0, 40, 0}, {40, 0, 0, 40}, {0, 40, 0, 0}};
    p.x = 5, p.y = 5;
    EXPECT_TRUE(s.HitTestPoint(&m, &p));
    p.x = 35, p.y = 30;
    EXPECT_FALSE(s.HitTestPoint(&m, &p));
    s.scrollClipEdges.clear();
    p.x = 5, p.y = 5;
    EXPECT_FALSE(s.HitTestPoint(&m, &p));
    s.active = true;  // unrotated and active: a hit without the edges
    EXPECT_TRUE(s.HitTestPoint(&m, &p));

    s.bits = PixelCanvas::Create(4, 4, 1);
    s.filtBits = PixelCanvas::Create(4, 4, 1);
    EXPECT_TRUE(s.CanPurge(false, 2));
    EXPECT_FALSE(s.CanPurge(false, 9));
    s.projected3D = true;
    EXPECT_FALSE(s.CanPurge(false, 2));
    EXPECT_TRUE(s.CanPurge(true, 2));
    s.inUpdate = true;
    EXPECT_FALSE(s.CanPurge(true, 2));
    s.ReleaseBits(true);
    EXPECT_EQ(s.bits, nullptr);
    EXPECT_EQ(s.filtBits, nullptr);
    EXPECT_EQ(s.bitsSize.x, -1);
    EXPECT_EQ(s.bitsFormat, 2);
    EXPECT_FALSE(s.active);
}

}  // namespace
