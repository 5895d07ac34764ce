// Glyphs the text library rasterizes, recorded in glyph fills: where they are placed, which
// positions share an image, and which images are never cached.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/raster/RFill.h"
#include "core/saffron/SaffronGlyphFill.h"
#include "core/saffron/SaffronLibraryGlyphs.h"

namespace {

constexpr int32_t kOne = 65536;
constexpr int32_t kUnitsPerPixel = 2048;

// A glyph bitmap of 3 x 4 pixels whose first pixel stands 1 right of and 3 above the origin's
// whole pixel; every call counted.
struct FakeLibrary {
    int32_t calls = 0;
    std::vector<int32_t> fractions;  // x fraction of each origin asked for
    std::vector<uint8_t> pixels = std::vector<uint8_t>(3 * 3 * 4, 200);
    SaffronLibraryRasterizer rasterizer() {
        return [this](uint16_t, const int32_t transform[6], bool lcd, SaffronLibraryBitmap* out) {
            ++calls;
            fractions.push_back(transform[4]);
            *out = {3, 4, (transform[4] >> 16) + 1, (transform[5] >> 16) - 3, lcd ? 9 : 3, pixels.data()};
            return true;
        };
    }
};

struct Drawn {
    int32_t recorded;
    std::vector<GlyphPlacement> placements;
};

// Pixels x of each glyph on one baseline at y, drawn into a fresh fill of the context.
Drawn DrawAt(SaffronContext& context, FakeLibrary& library, const std::vector<double>& xs, double y, bool lcd,
             const int32_t options[4] = nullptr) {
    GlyphCacheLock lock;
    SaffronGlyphFill glyphs(context, lock, 10, 10);
    RFill fill;
    context.SetLcdMode(lcd ? 1 : 0);
    EXPECT_EQ(context.GetLibraryGlyphFill(fill, glyphs, false, false), lcd ? 1 : 0);
    SaffronLibraryRun run;
    run.fontDigest = 0x1234;
    const int32_t upright[4] = {20 * kOne, 0, 0, -20 * kOne};
    for (int i = 0; i < 4; ++i) run.options[i] = options != nullptr ? options[i] : upright[i];
    run.colour = 0xFF000000;
    run.snapY = options == nullptr;
    run.lcd = lcd;
    run.runningVersion = run.movieVersion = 10;
    run.rasterize = library.rasterizer();
    std::vector<SaffronLibraryGlyph> list;
    for (double x : xs) list.push_back({int32_t(x * kUnitsPerPixel), int32_t(y * kUnitsPerPixel), 36, 0});
    lock.Lock();
    Drawn drawn{context.DrawLibraryGlyphs(glyphs, fill, run, list.data(), int32_t(list.size())), {}};
    lock.Unlock();
    for (int32_t i = 0; i < fill.GlyphList()->count; ++i) drawn.placements.push_back(*fill.GlyphList()->Placement(i));
    return drawn;
}

// Positions round to quarter pixels, so a letter at 10.3 and at 25.3 pixels shares one image
// while 25.45 (a half) takes another; each image stands where the library put its bitmap, on the
// baseline's whole pixel (snapped), and is ready before painting.
TEST(SaffronLibraryGlyphs, QuarterPixelPositionsShareTheirImages) {
    struct Case {
        const char* what;
        std::vector<double> xs;
        int32_t calls;
    } cases[] = {
        {"same quarter", {10.3, 25.3}, 1},
        {"another quarter", {10.3, 25.45}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SaffronContext context;
        FakeLibrary library;
        const Drawn drawn = DrawAt(context, library, c.xs, 30.4, false);
        EXPECT_EQ(drawn.recorded, 2);
        EXPECT_EQ(library.calls, c.calls);
        ASSERT_EQ(drawn.placements.size(), 2u);
        EXPECT_EQ(drawn.placements[0].left, 10 + 1);
        EXPECT_EQ(drawn.placements[0].right, 10 + 1 + 3);
        EXPECT_EQ(drawn.placements[1].left, 25 + 1);
        for (const GlyphPlacement& p : drawn.placements) {
            EXPECT_EQ(p.top, 30 - 3);
            EXPECT_EQ(p.bottom, 30 - 3 + 4);
            EXPECT_EQ(p.ready, 1);
            EXPECT_NE(p.image, nullptr);
        }
    }
}

// In subpixel output a position moves by sixths: the image is made at 0 or 1/6 of a pixel and
// the rest of the move is the placement's LCD phase of whole thirds, one column wider.
TEST(SaffronLibraryGlyphs, SubpixelPositionsMoveByTheirPhase) {
    SaffronContext context;
    FakeLibrary library;
    const Drawn drawn = DrawAt(context, library, {10.0, 20.5}, 30, true);
    ASSERT_EQ(drawn.placements.size(), 2u);
    EXPECT_EQ(drawn.placements[0].lcdPhase, 0);
    EXPECT_EQ(drawn.placements[0].right - drawn.placements[0].left, 3);
    EXPECT_EQ(drawn.placements[1].lcdPhase, 1);  // 3 sixths: one third and a sixth
    EXPECT_EQ(drawn.placements[1].right - drawn.placements[1].left, 4);
    ASSERT_EQ(library.fractions.size(), 2u);
    EXPECT_EQ(library.fractions[1], kOne / 6);
}

// A run turned by a quarter shares its images like an upright one; any other turn makes each
// image for its one use.
TEST(SaffronLibraryGlyphs, OnlyQuarterTurnedRunsAreCached) {
    const int32_t quarter[4] = {0, 20 * kOne, 20 * kOne, 0};
    const int32_t leaning[4] = {14 * kOne, 14 * kOne, 14 * kOne, -14 * kOne};
    struct Case {
        const char* what;
        const int32_t* options;
        int32_t calls;
    } cases[] = {{"a quarter turn", quarter, 1}, {"an eighth", leaning, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SaffronContext context;
        FakeLibrary library;
        const Drawn drawn = DrawAt(context, library, {10.3, 10.3}, 30, false, c.options);
        EXPECT_EQ(drawn.recorded, 2);
        EXPECT_EQ(library.calls, c.calls);
    }
}

}  // namespace
