// The renderer's textured drawing beside llvmpipe's (Mesa's software GL on surfaceless EGL) of the
// same surface, the one near the viewer cut by the near plane in both.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "core/raster/MemoryCanvas.h"
#include "core/raster/RRaster.h"
#include "core/raster/testing/RasterCompare.h"
#include "core/sobject/SBitmap.h"
#include "platform/generic/render3d/PerspectiveRenderer.h"
#include "platform/generic/render3d/testing/LlvmpipeQuad.h"
#include "platform/generic/render3d/testing/SurfaceTurn.h"

namespace {

constexpr int32_t kAa = 4;
constexpr int32_t kWidth = 200;
constexpr int32_t kHeight = 150;
constexpr int32_t kSurfaceW = 100;
constexpr int32_t kSurfaceH = 60;
constexpr int32_t kBorder = 1;

uint32_t Texel(int32_t x, int32_t y) {
    const auto r = static_cast<uint32_t>(std::lround(255.0 * x / (kSurfaceW - 1)));
    const auto g = static_cast<uint32_t>(std::lround(255.0 * y / (kSurfaceH - 1)));
    return 0xFF000000u | r << 16 | g << 8 | 0x80u;
}

// The surface's texels as GL takes them (RGBA rows).
std::vector<uint8_t> RgbaTexels() {
    std::vector<uint8_t> texels;
    for (int32_t y = 0; y < kSurfaceH; ++y)
        for (int32_t x = 0; x < kSurfaceW; ++x) {
            const uint32_t t = Texel(x, y);
            texels.insert(texels.end(),
                          {static_cast<uint8_t>(t >> 16), static_cast<uint8_t>(t >> 8), static_cast<uint8_t>(t), 255});
        }
    return texels;
}

TEST(PerspectiveLlvmpipeTest, ATexturedSurfaceIsDrawnAsLlvmpipeDrawsIt) {
    LlvmpipeQuad gl(kWidth, kHeight, kSurfaceW, kSurfaceH, RgbaTexels());
    if (!gl.Ready()) GTEST_SKIP() << "no surfaceless EGL context";
    struct Turned {
        double ay, ax, tz;
    };
    for (const Turned& t : {Turned{35, 0, 0}, Turned{-50, 30, 500}, Turned{20, -45, 2000}, Turned{75, 12, -1800}}) {
        SCOPED_TRACE(testing::Message() << t.ay << " " << t.ax << " " << t.tz);
        PerspectiveProjection projection(nullptr, kAa, SRECT{0, kWidth * 20, 0, kHeight * 20}, 55.0);
        const std::vector<float> m = SurfaceTurn(t.ay, t.ax, 1400, 1200, t.tz);
        PerspectiveRenderer renderer;
        renderer.SetMatrix(m.data());
        renderer.SetBitmapSize(kSurfaceW, kSurfaceH);
        SRECT bounds;
        ASSERT_TRUE(renderer.ProjectBounds(&projection, SRECT{0, kSurfaceW * 20, 0, kSurfaceH * 20}, &bounds, true));
        SBitmap bitmap;
        ASSERT_TRUE(bitmap.AllocBits(SBitmap::kFormat32Bit, kSurfaceW + 2 * kBorder, kSurfaceH + 2 * kBorder));
        bitmap.m_hasTransparency = true;
        for (int32_t y = 0; y < kSurfaceH + 2 * kBorder; ++y) {
            auto* row = reinterpret_cast<uint32_t*>(bitmap.GetBits() + static_cast<size_t>(y) * bitmap.GetRowBytes());
            for (int32_t x = 0; x < kSurfaceW + 2 * kBorder; ++x) {
                const bool inside = x >= kBorder && y >= kBorder && x < kSurfaceW + kBorder && y < kSurfaceH + kBorder;
                row[x] = inside ? Texel(x - kBorder, y - kBorder) : 0;
            }
        }
        MemoryCanvas ours;
        ours.Allocate(kWidth, kHeight);
        RRaster raster(nullptr);
        raster.Attach(&ours, nullptr, kAa);
        raster.ResetEdgeTable();
        const uint8_t white[3] = {255, 255, 255};
        raster.SetBackground(white, false, nullptr, 0);
        ASSERT_TRUE(renderer.DrawProjected(&raster, &bitmap, kBorder, nullptr, nullptr, nullptr));
        raster.Flush();
        gl.Draw(m.data(), projection);
        const MemoryCanvas theirs = gl.ReadBack();
        const rastertest::Comparison cmp = rastertest::CompareAndReport(
            ours, theirs, "perspective_llvmpipe_" + std::to_string(static_cast<int>(t.ay)), 35.0, 255);
        EXPECT_GE(cmp.psnr, 35.0);
    }
}

}  // namespace
