// The perspective projection and the projected polygon of a surface: the default record, a flat
// surface unchanged by the projection, near-plane and coordinate-limit clipping, texture limits.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/generic/render3d/PerspectiveRenderer.h"
#include "platform/testing/TraceRecorder.h"

namespace {

TEST(PerspectiveRendererTest, TheDefaultProjection) {
    const PerspectiveProjection p = PerspectiveProjection::Default();
    EXPECT_EQ(p.halfWidth, 1000);
    EXPECT_EQ(p.halfHeight, 1000);
    EXPECT_FLOAT_EQ(p.centre[0], 250.0f);
    EXPECT_FLOAT_EQ(p.scaledCentre[1], 1000.0f);
    EXPECT_NEAR(p.focalLength, 1000.0 / std::tan(27.5 * M_PI / 180.0), 1e-3);
    EXPECT_NEAR(p.fieldOfView, 0.9599310885968813, 1e-12);
    const PerspectiveProjection copy(&p, 1.0f, SRECT{}, 0.0);
    EXPECT_FLOAT_EQ(copy.focalLength, p.focalLength);
    EXPECT_TRUE(copy.built);
}

TEST(PerspectiveRendererTest, ProjectedBoundsAndClipping) {
    PerspectiveProjection p = PerspectiveProjection::Default();
    PerspectiveRenderer renderer;
    renderer.SetBitmapSize(100, 50);
    SRECT out;
    // Flat at z = 0: the surface in scaled pixels, the last supersampled pixel covered.
    ASSERT_TRUE(renderer.ProjectBounds(&p, SRECT{0, 2000, 0, 1000}, &out, true));
    EXPECT_EQ(out, (SRECT{0, 403, 0, 203}));
    EXPECT_EQ(renderer.VertexCount(), 4);
    EXPECT_EQ(renderer.TextureLimitU(), 99 * 65536);
    EXPECT_EQ(renderer.TextureLimitV(), 49 * 65536);
    // A degenerate rectangle.
    EXPECT_FALSE(renderer.ProjectBounds(&p, SRECT{5, 5, 0, 10}, &out, false));
    EXPECT_TRUE(SRECT::IsEmpty(out));

    // Entirely behind the near plane: no vertices, bounds (0, 0, 0, 0).
    float behind[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -20000, 1};
    renderer.SetMatrix(behind);
    ASSERT_TRUE(renderer.ProjectBounds(&p, SRECT{0, 2000, 0, 1000}, &out, true));
    EXPECT_EQ(out, (SRECT{0, 0, 0, 0}));
    EXPECT_EQ(renderer.VertexCount(), 0);

    // Rotated 80 degrees about y: the far side crosses the near plane and is cut there.
    const float a = static_cast<float>(80.0 * M_PI / 180.0);
    float turned[16] = {std::cos(a), 0, -std::sin(a), 0, 0, 1, 0, 0, std::sin(a), 0, std::cos(a), 0, 0, 0, 0, 1};
    renderer.SetMatrix(turned);
    ASSERT_TRUE(renderer.ProjectBounds(&p, SRECT{-100000, 100000, 0, 1000}, &out, true));
    ASSERT_GE(renderer.VertexCount(), 4);
    for (int32_t i = 0; i < renderer.VertexCount(); ++i) EXPECT_GE(renderer.Vertex(i).z, p.focalLength / 20.0f - 1e-2f);

    // A vertex at x = -20000 is clipped to the rasterizer's limit.
    float flat[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    renderer.SetMatrix(flat);
    ASSERT_TRUE(renderer.ProjectBounds(&p, SRECT{-100000, 0, 0, 1000}, &out, true));
    EXPECT_EQ(out.xmin, -16382);
    for (int32_t i = 0; i < renderer.VertexCount(); ++i) EXPECT_GE(renderer.Vertex(i).x, -16382.0f);
}

TEST(PerspectiveRendererTest, TextureLimitsAndRotationsInDegrees) {
    PerspectiveProjection p = PerspectiveProjection::Default();
    PerspectiveRenderer renderer;
    SRECT out;
    renderer.SetBitmapSize(1, 1);
    ASSERT_TRUE(renderer.ProjectBounds(&p, SRECT{0, 20, 0, 20}, &out, true));
    EXPECT_EQ(renderer.TextureLimitU(), 1) << "a 1 x 1 bitmap has no last column to reach";
    EXPECT_EQ(renderer.TextureLimitV(), 1);
    TraceRecorder trace;
    renderer.SetBitmapSize(0, 10);
    renderer.ProjectBounds(&p, SRECT{0, 20, 0, 20}, &out, true);
    EXPECT_TRUE(trace.contains("Assert failed: render3d:351\n"));

    RotationRecord record;
    const float radians[3] = {static_cast<float>(M_PI / 2), 0.0f, static_cast<float>(-M_PI)};
    const float position[3] = {1.0f, 2.0f, 3.0f};
    StoreRotation(&record, radians, position);
    EXPECT_TRUE(record.set);
    EXPECT_NEAR(record.degrees[0], 90.0, 1e-4);
    EXPECT_NEAR(record.degrees[2], -180.0, 1e-4);
    EXPECT_EQ(record.position[2], 3.0f);
}

// A point is mapped onto a surface's plane only through its own player's projection and by a
// renderer that holds the surface's 3D transform; otherwise the assertion is logged (and the
// mapping goes on).
TEST(PerspectiveRendererTest, MappingAPointChecksThePlayerAndTheTransform) {
    const int playerA = 0, playerB = 0;
    struct Case {
        const char* name;
        const void* projectionPlayer;
        const void* surfacePlayer;
        bool matrixSet;
        bool wrongPlayer;
        bool noTransform;
    };
    const Case cases[] = {
        {"same player", &playerA, &playerA, true, false, false},
        {"no player known", nullptr, nullptr, true, false, false},
        {"another player", &playerA, &playerB, true, true, false},
        {"no transform", &playerA, &playerA, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PerspectiveProjection p = PerspectiveProjection::Default();
        p.player = c.projectionPlayer;
        PerspectiveRenderer renderer;
        const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        if (c.matrixSet) renderer.SetMatrix(identity);
        renderer.SetSurfacePlayer(c.surfacePlayer);
        TraceRecorder trace;
        double local[2];
        EXPECT_TRUE(renderer.StageToLocal(p, p.scaledCentre[0], p.scaledCentre[1], local));
        EXPECT_EQ(trace.contains("Assert failed: render3d:422\n"), c.wrongPlayer);
        EXPECT_EQ(trace.contains("Assert failed: render3d:695\n"), c.noTransform);
    }
}

}  // namespace
