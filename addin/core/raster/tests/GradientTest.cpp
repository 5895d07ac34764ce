#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "core/raster/GradRampHashTable.h"
#include "core/raster/Gradient.h"
#include "core/raster/MemoryCanvas.h"
#include "core/raster/RRaster.h"

namespace {

GradientRecord Stops(std::initializer_list<std::pair<uint8_t, uint32_t>> stops) {
    GradientRecord r;
    for (auto [ratio, colour] : stops) {
        r.ratio[r.count] = ratio;
        r.colour[r.count++] = colour;
    }
    return r;
}

TEST(GradientTest, RampsInterpolateBetweenStopsAndPremultiply) {
    uint32_t ramp[257];
    BuildGradientRamp(Stops({{128, 0xFFFF0000}}), ramp, 0);
    EXPECT_EQ(ramp[0], 0xFFFF0000u);
    EXPECT_EQ(ramp[256], 0xFFFF0000u);

    BuildGradientRamp(Stops({{0, 0xFF000000}, {255, 0xFFFFFFFF}}), ramp, 0);
    EXPECT_EQ(ramp[0], 0xFF000000u);
    EXPECT_EQ(ramp[128], 0xFF808080u);
    EXPECT_EQ(ramp[255], 0xFFFFFFFFu);
    EXPECT_EQ(ramp[256], 0xFFFFFFFFu);

    BuildGradientRamp(Stops({{0, 0xFF000000}, {255, 0xFFFFFFFF}}), ramp, 1);
    EXPECT_EQ(ramp[128] & 0xFF, 187u);  // the linear half way, encoded again

    BuildGradientRamp(Stops({{0, 0x80FFFFFF}, {100, 0x00FF0000}}), ramp, 0);
    EXPECT_EQ(ramp[0], 0x80808080u);  // (129 x 255) >> 8
    EXPECT_EQ(ramp[100], 0u);
}

TEST(GradientTest, StopsFromTheDrawingApi) {
    const int32_t ratios[2] = {0x1FF, 10};
    const uint32_t colours[2] = {0xAA123456, 0x00FFFFFF};
    const double alphas[2] = {50.0, 100.0};
    GradientRecord r;
    r.Set(2, ratios, colours, alphas);
    EXPECT_EQ(r.ratio[0], 0xFF);
    EXPECT_EQ(r.colour[0], 0x7F123456u);
    EXPECT_EQ(r.colour[1], 0xFFFFFFFFu);
}

TEST(GradientTest, HighQualityRampsKeepFractionsAndPremultiplyExactly) {
    GradientRampHQ ramp[257];
    BuildGradientRampHQ(Stops({{0, 0xFF000000}, {255, 0xFFFFFFFF}}), ramp, 0);
    EXPECT_FLOAT_EQ(ramp[128][0], 128.0f);  // red, green, blue, alpha
    EXPECT_FLOAT_EQ(ramp[1][2], 1.0f);
    EXPECT_FLOAT_EQ(ramp[256][3], 255.0f);
    BuildGradientRampHQ(Stops({{0, 0xFF000064}, {255, 0xFF000065}}), ramp, 0);
    EXPECT_NEAR(ramp[128][2], 100 + 128 / 255.0, 1e-4);
    // The linear-light half way encoded again, kept to a fraction: 187.5 where the 8-bit ramp
    // truncates to 187.
    BuildGradientRampHQ(Stops({{0, 0xFF000000}, {255, 0xFFFFFFFF}}), ramp, 1);
    EXPECT_GT(ramp[128][0], 187.0f);
    EXPECT_LT(ramp[128][0], 188.0f);
    // Alpha 128 over white: 128 exactly; a channel never exceeds its alpha.
    BuildGradientRampHQ(Stops({{0, 0x80FFFFFF}, {255, 0xFEFFFFFF}}), ramp, 0);
    EXPECT_FLOAT_EQ(ramp[0][0], 128.0f);
    for (const auto& e : ramp) EXPECT_LE(e[0], e[3]);
}

// A fill of the gradient over an 8 x 8 canvas at factor aa; gradient is set up by the caller.
struct GradientCanvas {
    MemoryCanvas canvas;
    RRaster raster{nullptr};
    RFill fill;
    REdge edges[2];

    GradientCanvas(int32_t aa, GradRampHashTable* table, const GradientRecord& record, uint32_t kind, uint8_t mode,
                   int16_t focal, int32_t a, int32_t tx) {
        canvas.Allocate(8, 8);
        raster.gradRamps = table;
        raster.Attach(&canvas, nullptr, aa);
        raster.ResetEdgeTable();
        GradientFillData* g = fill.SetGradient(record, kind, mode, focal);
        g->inverse.a = a, g->inverse.d = a, g->inverse.tx = tx;
        fill.BuildPaint(&raster);
        for (int i = 0; i < 2; ++i) {
            const int32_t x = i == 0 ? 0 : 8 * aa;
            edges[i].anchor1 = {x, 0}, edges[i].anchor2 = {x, 8 * aa}, edges[i].control = {x, 4 * aa};
            edges[i].isLine = 1, edges[i].fill1 = &fill, edges[i].rule = REdge::kRuleWinding;
            edges[i].dir = static_cast<int8_t>(i == 0 ? 1 : -1);
        }
        edges[0].next = &edges[1];
    }
    void Paint() {
        raster.AddEdges(edges, &fill, nullptr, nullptr);
        raster.Flush();
    }
};

TEST(GradientTest, HighQualityPaintingDithersFlatRegions) {
    // A step of 0 along x: every pixel at the same position, entry 128 of blue 100 -> 101, that is
    // 100.502: the dither rounds about half the pixels up.
    const GradientRecord record = Stops({{0, 0xFF000064}, {255, 0xFF000065}});
    for (int32_t aa : {8, 16}) {
        GradientCanvas g(aa, nullptr, record, GradientFillData::kLinear, 0, 0, 0, 0);
        EXPECT_EQ(g.fill.pixelColor, GradientPixelColorHQ);
        g.Paint();
        std::set<uint32_t> seen;
        for (int32_t y = 0; y < 8; ++y)
            for (int32_t x = 0; x < 8; ++x) seen.insert(g.canvas.Pixel(x, y) & 0xFF);
        EXPECT_EQ(seen, (std::set<uint32_t>{100, 101})) << aa;
    }
    // Factor 4 paints from the 8-bit ramp: one colour.
    GradientCanvas g4(4, nullptr, record, GradientFillData::kLinear, 0, 0, 0, 0);
    g4.Paint();
    EXPECT_EQ(g4.canvas.Pixel(3, 3), g4.canvas.Pixel(4, 3));
}

TEST(GradientTest, HighQualitySpreadsAndEnds) {
    // Black to white across 8 pixels: 2^20 of the square's 2^23 a pixel, a = 2^20 x 256.
    const GradientRecord record = Stops({{0, 0xFF000000}, {255, 0xFFFFFFFF}});
    struct Case {
        const char* name;
        uint8_t mode;
        int32_t tx;  // gradient position of pixel 0
        uint32_t first, last;
    };
    const Case cases[] = {
        // Left of the square: entry 0; right of it entry 256 (reached only by interpolation).
        {"pad left", 0, -3 * 4194304, 0xFF000000, 0xFF000000},
        {"pad right", 0, 3 * 4194304, 0xFFFFFFFF, 0xFFFFFFFF},
        // One square to the right, repeated: starts black again; reflected: starts white.
        {"repeat", 8, 4194304, 0xFF000000, 0xFFDFDFDF},
        {"reflect", 4, 4194304, 0xFFFFFFFF, 0xFF202020},
        // The repeat's last interval, half way from entry 255 to 256: white still, not half way
        // back to the next period's black.
        {"repeat's last interval", 8, 4177920, 0xFFFEFEFE, 0xFFDFDFDF},
    };
    for (const Case& c : cases) {
        GradientCanvas g(16, nullptr, record, GradientFillData::kLinear, c.mode, 0, 1 << 28, c.tx);
        g.Paint();
        EXPECT_NEAR(g.canvas.Pixel(0, 0) & 0xFF, c.first & 0xFF, 1) << c.name;
        EXPECT_NEAR(g.canvas.Pixel(7, 0) & 0xFF, c.last & 0xFF, 1) << c.name;
    }
    // A focal point on the circle itself paints finite colours (no division by zero).
    GradientCanvas focal(16, nullptr, record, GradientFillData::kFocal, 0, -256, 1 << 28, 0);
    focal.Paint();
    EXPECT_EQ(focal.canvas.Pixel(4, 4) >> 24, 0xFFu);
}

TEST(GradientTest, EqualGradientsShareOneCountedRamp) {
    GradRampHashTable table;
    const GradientRecord record = Stops({{0, 0xFF102030}, {255, 0xFF405060}});
    GradientCanvas a(4, &table, record, GradientFillData::kLinear, 0, 0, 1 << 28, -3 * 4194304);
    GradientCanvas b(4, &table, record, GradientFillData::kRadial, 0, 0, 1 << 20, 0);
    GradientCanvas linearLight(4, &table, record, GradientFillData::kLinear, 1, 0, 1 << 20, 0);
    const auto* da = static_cast<const GradientFillData*>(a.fill.typeData);
    const auto* db = static_cast<const GradientFillData*>(b.fill.typeData);
    const auto* dl = static_cast<const GradientFillData*>(linearLight.fill.typeData);
    EXPECT_EQ(da->ramp, db->ramp);
    EXPECT_NE(da->ramp, dl->ramp);
    EXPECT_EQ(table.size(), 2u);
    EXPECT_EQ(table.UseCount(da->ramp), 2);
    // A second build keeps one use; painting reads the shared ramp.
    a.fill.BuildPaint(&a.raster);
    EXPECT_EQ(table.UseCount(da->ramp), 2);
    a.Paint();
    EXPECT_EQ(a.canvas.Pixel(0, 0), 0xFF102030u);  // pad: the first stop
    const uint32_t* shared = da->ramp;
    a.fill.FreeCache();
    EXPECT_EQ(da->ramp, nullptr);
    EXPECT_EQ(table.UseCount(shared), 1);
    b.fill.FreeCache();
    linearLight.fill.FreeCache();
    EXPECT_EQ(table.size(), 0u);
}

// Opaque gradients write their pixels over the span; translucent ones compose: the same pixels
// as composing the opaque ones.
TEST(GradientTest, OpaqueGradientsCopyTheirSpansAndTranslucentOnesCompose) {
    const GradientRecord opaque = Stops({{0, 0xFF102030}, {128, 0xFF80A0C0}, {255, 0xFF405060}});
    const GradientRecord translucent = Stops({{0, 0xFF102030}, {255, 0x80202020}});
    GradientCanvas a(4, nullptr, opaque, GradientFillData::kLinear, 0, 0, 1 << 28, -4194304);
    GradientCanvas b(4, nullptr, translucent, GradientFillData::kLinear, 0, 0, 1 << 28, -4194304);
    EXPECT_EQ(a.fill.compositeSpan, GradientCopySpan);
    EXPECT_EQ(b.fill.compositeSpan, GradientCompositeSpan);
    RPixel below[8], copied[8], composed[8];
    for (RPixel& p : below) p = RPixel{{7, 99, 200, 255}};
    std::copy(below, below + 8, copied);
    std::copy(below, below + 8, composed);
    a.raster.rowY = 3;
    GradientCopySpan(&a.fill, 0, 8, copied);
    GradientCompositeSpan(&a.fill, 0, 8, composed);
    for (int32_t x = 0; x < 8; ++x) EXPECT_EQ(copied[x], composed[x]) << "x " << x;
    EXPECT_NE(copied[0], copied[7]);
}

TEST(GradientTest, ColourTransformsApplyToTheStops) {
    ColorTransform t;
    t.channel[ColorTransform::kRed] = {0, 10};       // red becomes 10
    t.channel[ColorTransform::kAlpha] = {256, -55};  // alpha 255 becomes 200
    t.UpdateKind();
    RFill fill;
    const GradientFillData* g =
        fill.SetGradient(Stops({{0, 0xFF8040C0}, {255, 0x10FFFFFF}}), GradientFillData::kLinear, 0, 0, &t);
    EXPECT_EQ(g->record.colour[0], 0xC80A40C0u);
    EXPECT_EQ(g->record.colour[1], 0x000AFFFFu);
}

}  // namespace
