// A canvas whose pixels live in a GL texture of the headless compositor (llvmpipe): the
// rasterizer's hardware bracket and its flushes straight to the surface paint each shape into
// cleared staging pixels and compose them over the texture. What the texture holds afterwards
// equals the same staging pixels composed over the same pixels on the CPU within 1 level (the
// GPU's blend against an exactly rounded source-over), and the shapes drawn straight into the
// pixels within 2 (two roundings, the staging pixels' and the blend's, against one).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "core/raster/MemoryCanvas.h"
#include "core/raster/testing/MemoryHardwareSurface.h"
#include "core/raster/testing/RasterCompare.h"
#include "platform/osx/opengl/MacBitBufferNSOpenGL.h"
#include "platform/osx/opengl/OpenGLHardwareSurface.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/lsan_interface.h>
#define MESA_KEEPS_ITS_OWN 1
#endif
#endif

namespace {

using namespace rastertest;

constexpr int32_t kWidth = 96, kHeight = 64;

// Overlapping shapes, most of them translucent, over a background that is not one colour.
Scene Shapes() {
    Scene scene;
    scene.width = kWidth;
    scene.height = kHeight;
    Shape circle;
    circle.contours = {QuadCircle(30, 30, 22)};
    circle.rgba[0] = 200, circle.rgba[1] = 40, circle.rgba[2] = 30, circle.rgba[3] = 160;
    Shape star;
    star.contours = {Star(58, 34, 26)};
    star.rgba[0] = 20, star.rgba[1] = 90, star.rgba[2] = 220, star.rgba[3] = 110;
    Shape bar;
    bar.contours = {Rect(6.5, 44.25, 90.75, 58)};
    bar.rgba[0] = 250, bar.rgba[1] = 230, bar.rgba[2] = 10, bar.rgba[3] = 255;
    Shape veil;
    veil.contours = {Polygon({{0, 0}, {96, 10}, {70, 64}, {4, 50}})};
    veil.rgba[0] = 255, veil.rgba[1] = 255, veil.rgba[2] = 255, veil.rgba[3] = 60;
    scene.shapes = {circle, star, bar, veil};
    return scene;
}

// Opaque stripes and a translucent band: what lies beneath the shapes.
void FillBeneath(MemoryCanvas* canvas) {
    for (int32_t y = 0; y < kHeight; ++y)
        for (int32_t x = 0; x < kWidth; ++x) {
            uint32_t pixel = (x / 8) % 2 ? 0xFF336699u : 0xFFCCAA88u;
            if (y >= 20 && y < 28) pixel = 0x80402010u;
            std::memcpy(canvas->Bits() + int64_t{y} * canvas->RowBytes() + x * 4, &pixel, 4);
        }
}

int32_t WorstChannel(const MemoryCanvas& a, const MemoryCanvas& b, std::string* where) {
    int32_t worst = 0;
    for (int32_t y = 0; y < kHeight; ++y)
        for (int32_t x = 0; x < kWidth; ++x)
            for (int shift = 0; shift < 32; shift += 8) {
                const int32_t d =
                    std::abs(int32_t((a.Pixel(x, y) >> shift) & 0xFF) - int32_t((b.Pixel(x, y) >> shift) & 0xFF));
                if (d > worst) {
                    worst = d;
                    *where = std::to_string(x) + "," + std::to_string(y);
                }
            }
    return worst;
}

TEST(HardwareSurfaceTest, PaintsThroughTheSurfaceEqualTheSoftwareDrawing) {
#ifdef MESA_KEEPS_ITS_OWN
    __lsan::ScopedDisabler mesaKeepsItsOwn;
#endif
    MacBitBufferNSOpenGL gl(nullptr, kWidth, kHeight, kWidth, kHeight, X11Target{});
    if (!gl.InitContext()) GTEST_SKIP() << "no EGL surfaceless context";
    const Scene scene = Shapes();
    MemoryCanvas software;
    ASSERT_TRUE(software.Allocate(kWidth, kHeight));
    FillBeneath(&software);
    DrawOursFlushing(scene, 4, FlushMode::kEachShape, &software);

    for (const FlushMode mode : {FlushMode::kHardwareBracket, FlushMode::kHardwareEachShape}) {
        const char* name = mode == FlushMode::kHardwareBracket ? "bracket" : "each shape";
        OpenGLHardwareSurface surface(&gl, kWidth, kHeight);
        ASSERT_TRUE(surface.Create()) << name;
        MemoryCanvas staging;
        ASSERT_TRUE(staging.Allocate(kWidth, kHeight));
        FillBeneath(&staging);
        // Over the cleared texture the first upload is a copy of what lies beneath.
        ASSERT_TRUE(surface.Upload(staging, SRECT{0, kWidth, 0, kHeight}, 0)) << name;
        // Whatever the staging pixels hold, the paints start from cleared ones.
        staging.Fill(0xFF00FF00u);
        staging.SetHardwareSurface(&surface);
        DrawOursFlushing(scene, 4, mode, &staging);
        EXPECT_EQ(surface.Uses(), 0) << name;
        EXPECT_NE(surface.LastToken(), 0u) << name;
        MemoryCanvas shown;
        ASSERT_TRUE(shown.Allocate(kWidth, kHeight));
        ASSERT_TRUE(surface.ReadBack(&shown)) << name;
        std::string where;
        EXPECT_LE(WorstChannel(shown, software, &where), 2) << name << " at " << where;
        // The same paints composed on the CPU: each flush's staging rectangle over the pixels.
        MemoryCanvas composed;
        ASSERT_TRUE(composed.Allocate(kWidth, kHeight));
        FillBeneath(&composed);
        MemoryHardwareSurface recorder(&composed);
        MemoryCanvas again;
        ASSERT_TRUE(again.Allocate(kWidth, kHeight));
        again.SetHardwareSurface(&recorder);
        DrawOursFlushing(scene, 4, mode, &again);
        EXPECT_LE(WorstChannel(shown, composed, &where), 1) << name << " at " << where;
        // A fill replaces what a rectangle of the surface holds.
        ASSERT_TRUE(surface.Fill(SRECT{4, 12, 2, 6}, 0x80402010u)) << name;
        ASSERT_TRUE(surface.ReadBack(&shown)) << name;
        EXPECT_EQ(shown.Pixel(4, 2), 0x80402010u) << name;
        EXPECT_EQ(shown.Pixel(11, 5), 0x80402010u) << name;
        EXPECT_NE(shown.Pixel(12, 5), 0x80402010u) << name;
        // A lost context loses the contents until the surface is made again.
        surface.ReleaseGL();
        EXPECT_TRUE(surface.ContentsLost()) << name;
        EXPECT_FALSE(surface.Upload(staging, SRECT{0, 4, 0, 4}, 9)) << name;
        EXPECT_TRUE(surface.RestoreGL()) << name;
    }
}

}  // namespace
