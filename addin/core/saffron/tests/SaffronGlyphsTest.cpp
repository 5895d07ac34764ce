#include <gtest/gtest.h>

#include <cmath>

#include "core/saffron/SaffronGlyphs.h"
#include "core/saffron/testing/FontOutlines.h"

TEST(SaffronGlyphs, TransparentRunsCountToTheNextCoveredPixel) {
    DfImage* image = DfImageCreate(nullptr, true, 6, 1, 0);
    auto* p = reinterpret_cast<uint32_t*>(image->pixels);
    const uint32_t row[] = {0, 0xFF112233, 0, 0, 0xFF445566, 0};
    std::copy(row, row + 6, p);
    SaffronMarkTransparentRuns(image);
    EXPECT_EQ(p[5] >> 24, 255u);
    EXPECT_EQ(p[4], 0x00445566u);
    EXPECT_EQ(p[3] >> 24, 0u);
    EXPECT_EQ(p[2] >> 24, 1u);
    EXPECT_EQ(p[1], 0x00112233u);
    EXPECT_EQ(p[0] >> 24, 0u);
    DfImageFree(image);
}

TEST(SaffronGlyphs, SnappingByFontKindAndGridFit) {
    struct Case {
        bool cff;
        int gridFit, turns;
        float x, y, ex, ey;
    };
    const Case cases[] = {
        {false, 1, 0, 10.3f, 5.3f, 10.75f, 5.0f},   // shape font, pixel fit: x + 0.5 to eighths
        {false, 0, 0, 10.3f, 5.3f, 10.75f, 5.25f},  // without fitting: quarters
        {true, 1, 0, 10.3f, 5.3f, 10.25f, 5.0f},   {true, 2, 0, 10.3f, 5.3f, 10.25f, 5.0f},
        {true, 1, 1, 10.3f, 5.6f, 10.0f, 6.0f},    {true, 0, 3, 10.3f, 5.6f, 10.25f, 5.5f},
    };
    for (const Case& c : cases) {
        float x = c.x, y = c.y;
        SaffronSnapPosition(c.cff, c.gridFit, c.turns, &x, &y);
        EXPECT_FLOAT_EQ(x, c.ex);
        EXPECT_FLOAT_EQ(y, c.ey);
    }
}

// The 'g' of a 16-pixel text at (20.25, 30) under digest 42.
SaffronGlyphPlacement glyphG() {
    SaffronGlyphPlacement p{};
    p.scaleX = p.scaleY = 1;
    p.glyphCode = 'g';
    p.fontDigest = 42;
    p.x = 20.25f;
    p.y = 30;
    p.size = 64;  // 16 px
    return p;
}

TEST(SaffronGlyphs, ImagesAreBuiltOnceAndSharedThroughTheCache) {
    FontOutlines font(kDejaVuSans);
    ASSERT_TRUE(font.ok());
    SaffronContext context;
    CsmRow row = SaffronContext::ChooseRow(context.globalTable().Find("Arial", 0), 0xFF000000, 16, 0, 0);
    int outlines = 0;
    auto source = [&](SaffronGlyphOutline* outline) {
        ++outlines;
        return font.Load('g', outline);
    };
    SaffronGlyphPlacement a = glyphG();
    SaffronImageRequest request{&a, &row, 10, 10, 0};
    ASSERT_TRUE(SaffronBuildGlyphImage(context, a, request, source));
    ASSERT_NE(a.image, nullptr);
    EXPECT_EQ(a.x1 - a.x0, a.image->width);
    EXPECT_EQ(a.y1 - a.y0, a.image->height);
    EXPECT_EQ(a.image->refCount, 2);  // the placement and the cache
    SaffronGlyphPlacement b = a;
    b.image = nullptr;
    ASSERT_TRUE(SaffronBuildGlyphImage(context, b, request, source));
    EXPECT_EQ(b.image, a.image);
    EXPECT_EQ(b.x0, a.x0);
    EXPECT_EQ(outlines, 1);
    // Another position reuses the record but not the image.
    SaffronGlyphPlacement c = a;
    c.image = nullptr;
    c.x = 50.5f;
    ASSERT_TRUE(SaffronBuildGlyphImage(context, c, request, source));
    EXPECT_NE(c.image, a.image);
    EXPECT_EQ(outlines, 1);
    EXPECT_EQ(c.x0 - a.x0, 30);
    // Images in use survive the trim; released ones go.
    context.TrimCaches(1000000);
    EXPECT_EQ(DfCacheGetStats(context.GlyphImageCache()).entries, 2u);
    SaffronReleaseGlyphImage(a);
    SaffronReleaseGlyphImage(b);
    SaffronReleaseGlyphImage(c);
    context.TrimCaches(2000000);
    EXPECT_EQ(DfCacheGetStats(context.GlyphImageCache()).entries, 0u);
    // A glyph larger than 1023 pixels gets no image.
    SaffronGlyphPlacement huge = a;
    huge.image = nullptr;
    huge.fontDigest = 43;
    huge.size = 4 * 2000;
    EXPECT_FALSE(SaffronBuildGlyphImage(context, huge, request, source));
    EXPECT_EQ(huge.image, nullptr);
    // No outline: no image.
    SaffronGlyphPlacement none = a;
    none.image = nullptr;
    none.fontDigest = 44;
    EXPECT_FALSE(SaffronBuildGlyphImage(context, none, request, [](SaffronGlyphOutline*) { return false; }));
}

// How a glyph's layout fits it to the pixel grid along x, which fitted measuring adds to its
// advance: a square glyph whose x zone spans 0.2998 em from its left edge, 10 pixels high. Fitted
// to pixels, the zone is scaled to 3 whole pixels and its left edge (the pen) moved by at most half
// a pixel onto the grid: to 0.495 of a pixel, or, with pixel centres (version 9 on), onto the pixel
// edge. Without a zone or without grid fitting the glyph keeps its advance and pen.
TEST(SaffronGlyphs, GridFitScalesTheZoneToWholePixelsAndMovesItOntoTheGrid) {
    static const SaffronPoint kSquare[] = {{kDfMoveTo, 0, 0, 0, 0},
                                           {kDfLineTo, 1024, 0, 0, 0},
                                           {kDfLineTo, 1024, 1024, 0, 0},
                                           {kDfLineTo, 0, 1024, 0, 0},
                                           {kDfLineTo, 0, 0, 0, 0}};
    constexpr uint16_t kZoneWidth = (16 << 10) | 307;
    SaffronContext context;
    const CsmRow row = SaffronContext::ChooseRow(context.globalTable().Find("Arial", 0), 0xFF000000, 10, 0, 0);
    struct Case {
        const char* what;
        bool zone;
        uint8_t gridFit;
        int version;
    } cases[] = {
        {"pixel fit", true, 1, 8},
        {"pixel fit with pixel centres", true, 1, 10},
        {"no zone", false, 1, 10},
        {"no grid fit", true, 0, 10},
    };
    uint32_t digest = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto source = [&](SaffronGlyphOutline* outline) {
            *outline = SaffronGlyphOutline{};
            outline->bounds[2] = outline->bounds[3] = 1024;
            outline->emSize = 1024;
            outline->pointCount = 5;
            outline->points = kSquare;
            outline->zoneFlags = c.zone ? 1 : 0;
            outline->zones[2] = kZoneWidth;
            return true;
        };
        // A record per case: the distance-field cache keys records by digest.
        ++digest;
        for (float x : {10.0f, 10.3f, 10.7f, 11.2f}) {
            SaffronGlyphPlacement p{};
            p.scaleX = p.scaleY = 1;
            p.glyphCode = 'a';
            p.fontDigest = digest;
            p.gridFit = c.gridFit;
            p.x = x;
            p.size = 4 * 10;
            const SaffronImageRequest request{&p, &row, c.version, c.version, 0};
            float scale = 0, shift = 99;
            ASSERT_TRUE(SaffronFitGlyph(context, p, request, source, &scale, &shift));
            if (!c.zone || c.gridFit == 0) {
                EXPECT_FLOAT_EQ(scale, 1);
                EXPECT_NEAR(shift, 0, 1e-4f) << x;
                continue;
            }
            EXPECT_NEAR(scale, 3 / (DfDecodeZoneFloat(kZoneWidth) * 10), 1e-4f);
            EXPECT_LE(std::fabs(shift), 0.5f + 1e-4f) << x;
            const float edge = x + shift;
            const float landing = c.version >= 9 ? 0.0f : 0.495f;
            EXPECT_NEAR(edge - std::floor(edge + 1e-4f), landing, 1e-3f) << x;
        }
    }
    // No outline: nothing to fit.
    SaffronGlyphPlacement none{};
    none.fontDigest = ++digest;
    float scale = 0, shift = 99;
    EXPECT_FALSE(SaffronFitGlyph(
        context, none, SaffronImageRequest{&none, &row, 10, 10, 0}, [](SaffronGlyphOutline*) { return false; }, &scale,
        &shift));
    EXPECT_EQ(scale, 1);
    EXPECT_EQ(shift, 0);
}

TEST(SaffronGlyphs, ImageBuildingKeepsTheRecordsOfShapeFontsOnly) {
    // A record missing when the image is built is inserted for a shape font (J 0) and built for
    // this image only for a CFF font (J 1024): the next image of the CFF glyph builds it again.
    FontOutlines font(kDejaVuSans);
    ASSERT_TRUE(font.ok());
    for (float em : {0.0f, 1024.0f}) {
        SaffronContext context;
        CsmRow row = SaffronContext::ChooseRow(context.globalTable().Find("Arial", 0), 0xFF000000, 16, 0, 0);
        int outlines = 0;
        auto source = [&](SaffronGlyphOutline* outline) {
            ++outlines;
            return font.Load('g', outline);
        };
        SaffronGlyphPlacement a = glyphG();
        SaffronImageRequest request{&a, &row, 10, 10, em};
        for (float x : {20.25f, 50.5f}) {
            SaffronGlyphPlacement p = a;
            p.x = x;
            ASSERT_TRUE(SaffronBuildGlyphImage(context, p, request, source)) << em;
            SaffronReleaseGlyphImage(p);
        }
        EXPECT_EQ(outlines, em == 0 ? 1 : 2) << em;
        EXPECT_EQ(DfCacheGetStats(context.DistanceFieldCache()).entries, em == 0 ? 1u : 0u) << em;
    }
}
