// Outline hinting: stems land on the pixel grid with the widths their size gives them, points
// between them follow, and a hinted glyph's stem edges lie on pixel boundaries in the distances
// the rasterizer samples.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "core/saffron/DfHintOutline.h"
#include "core/saffron/DfRasterizer.h"
#include "core/saffron/testing/FontOutlines.h"

namespace {

SaffronPoint Move(float x, float y) { return SaffronPoint{kDfMoveTo, x, y, 0, 0}; }
SaffronPoint Line(float x, float y) { return SaffronPoint{kDfLineTo, x, y, 0, 0}; }

// A bar from x0 to x1, from y 1 down to y 11 (its vertical edges a stem, its horizontal ones too
// far apart to be one).
std::vector<SaffronPoint> Bar(float x0, float x1) { return {Move(x0, 1), Line(x1, 1), Line(x1, 11), Line(x0, 11)}; }

TEST(DfHintOutline, StemsLandOnTheGridWithTheWidthTheirSizeGives) {
    struct Case {
        const char* name;
        float x0, x1, size;
        float left, right;  // where the stem's edges land
    };
    const Case cases[] = {
        {"a wide stem keeps its width", 3.2f, 4.5f, 24, 3.5f, 4.8f},
        {"a thin stem at a small size takes half a pixel", 3.2f, 3.6f, 12, 3.5f, 4.0f},
        {"a thin stem at 16 px grows by an eighth of the way", 3.2f, 3.6f, 16, 3.5f, 4.0625f},
        {"a thin stem from 30 px on takes a pixel", 3.2f, 3.6f, 30, 3.5f, 4.5f},
        {"a stem past the size's reach is no stem", 3.2f, 5.6f, 16, 3.2f, 5.6f},
        {"the integer part of the position is the stem's pixel", 7.9f, 9.0f, 24, 7.5f, 8.6f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<SaffronPoint> points = Bar(c.x0, c.x1);
        ASSERT_TRUE(DfHintOutline(points, c.size));
        EXPECT_FLOAT_EQ(points[0].x, c.left);
        EXPECT_FLOAT_EQ(points[1].x, c.right);
        EXPECT_FLOAT_EQ(points[2].x, c.right);
        EXPECT_FLOAT_EQ(points[3].x, c.left);
        for (const SaffronPoint& p : points) EXPECT_TRUE(p.y == 1 || p.y == 11) << "no horizontal stem";
    }
}

TEST(DfHintOutline, PointsBetweenMovedOnesFollowThem) {
    // Between the stem's edges: interpolated; beyond them: the shift of the nearer one. A curve's
    // control point follows the same way; the y of everything stays (no horizontal stem).
    std::vector<SaffronPoint> points = {Move(3.2f, 1),  Line(4.5f, 1),   Line(4.5f, 11),
                                        Line(6.0f, 12), Line(3.85f, 13), {kDfCurveTo, 3.2f, 11, 2.0f, 12},
                                        Line(3.2f, 5)};
    ASSERT_TRUE(DfHintOutline(points, 24));
    EXPECT_FLOAT_EQ(points[0].x, 3.5f);
    EXPECT_FLOAT_EQ(points[1].x, 4.8f);
    EXPECT_FLOAT_EQ(points[3].x, 6.3f) << "beyond the right edge: its shift";
    EXPECT_NEAR(points[4].x, 4.15f, 1e-5) << "halfway: interpolated";
    EXPECT_FLOAT_EQ(points[5].x, 3.5f);
    EXPECT_FLOAT_EQ(points[5].cx, 2.3f) << "a control point beyond the left edge: its shift";
    EXPECT_FLOAT_EQ(points[6].x, 3.5f);
    EXPECT_FLOAT_EQ(points[4].y, 13);
}

TEST(DfHintOutline, HolesPairWithTheirOuterContourAndOthersDoNot) {
    // A ring: the outer square's left edge and the hole's left edge form a stem; a separate bar
    // far away is in a group of its own and keeps its place.
    std::vector<SaffronPoint> points = {Move(2.2f, 1),  Line(10.2f, 1), Line(10.2f, 9),  Line(2.2f, 9),
                                        Move(3.4f, 2),  Line(3.4f, 8),  Line(9.0f, 8),   Line(9.0f, 2),
                                        Move(20.3f, 1), Line(30.3f, 1), Line(30.3f, 11), Line(20.3f, 11)};
    ASSERT_TRUE(DfHintOutline(points, 24));
    EXPECT_FLOAT_EQ(points[3].x, 2.5f) << "outer left edge";
    EXPECT_FLOAT_EQ(points[4].x, 3.7f) << "the hole's left edge, the stem's width on";
    EXPECT_FLOAT_EQ(points[6].x, 9.5f) << "the hole's right edge";
    EXPECT_FLOAT_EQ(points[1].x, 10.7f) << "outer right edge";
    EXPECT_FLOAT_EQ(points[8].x, 20.3f) << "too wide to be a stem";
}

TEST(DfHintOutline, AnOutlineNotStartingWithAMoveIsLeftAlone) {
    std::vector<SaffronPoint> points = {Line(3.2f, 1), Line(4.5f, 1), Line(4.5f, 11), Line(3.2f, 11)};
    const std::vector<SaffronPoint> before = points;
    EXPECT_FALSE(DfHintOutline(points, 24));
    for (size_t i = 0; i < points.size(); ++i) EXPECT_EQ(points[i].x, before[i].x);
    std::vector<SaffronPoint> none;
    EXPECT_FALSE(DfHintOutline(none, 24));
}

// The left edge of the glyph's first inside run on the middle row, from the distance of the first
// inside sample.
float LeftEdge(const std::vector<float>& samples, int columns, int row) {
    for (int i = 1; i < columns; ++i) {
        const float s = samples[static_cast<size_t>(row) * static_cast<size_t>(columns) + static_cast<size_t>(i)];
        if (s > 0) return static_cast<float>(i) - s;
    }
    return -1;
}

TEST(DfHintOutline, AHintedStemsEdgesLieOnPixelBoundariesInTheSampledDistances) {
    FontOutlines font(kDejaVuSans);
    ASSERT_TRUE(font.ok()) << "fonts-dejavu-core";
    struct HandleDeleter {
        void operator()(DfHandle* h) const { DfDestroy(h); }
    };
    struct FieldDeleter {
        void operator()(DfField* f) const { DfFreeField(f); }
    };
    std::unique_ptr<DfHandle, HandleDeleter> handle(DfCreate(nullptr));
    SaffronGlyphOutline outline;
    ASSERT_TRUE(font.Load('l', &outline));
    std::unique_ptr<DfField, FieldDeleter> field(DfBuildField(handle.get(), &outline));
    ASSERT_NE(field, nullptr);
    for (const uint32_t gridFit : {0u, 3u}) {
        SCOPED_TRACE(gridFit);
        DfRequest request = GreyRequest(30.3f, 70.5f, 24, -1.5f, 1.5f);
        request.gridFit = gridFit;
        DfParams params;
        DfPlacement placement;
        float scales[4];
        DfLayoutGlyph(handle.get(), field.get(), request, &params, &placement, scales, nullptr, true);
        ASSERT_GT(placement.width, 0);
        std::vector<float> samples(static_cast<size_t>(placement.width) * static_cast<size_t>(placement.height));
        ASSERT_TRUE(
            DfSampleDistances(handle.get(), field.get(), params, placement.width, placement.height, samples.data()));
        const float edge = LeftEdge(samples, placement.width, placement.height / 2);
        ASSERT_GT(edge, 0);
        const float fraction = edge - std::floor(edge);
        if (gridFit == 3)
            EXPECT_NEAR(fraction, 0.5f, 0.01f) << edge;
        else
            EXPECT_GT(std::fabs(fraction - 0.5f), 0.05f) << "unhinted, the origin's fraction shows: " << edge;
    }
}

}  // namespace
