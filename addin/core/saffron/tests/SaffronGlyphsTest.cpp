#include <gtest/gtest.h>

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
    SaffronGlyphPlacement a{};
    a.scaleX = a.scaleY = 1;
    a.glyphCode = 'g';
    a.fontDigest = 42;
    a.x = 20.25f;
    a.y = 30;
    a.size = 64;  // 16 px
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
