// The StageVideo surface's colour, zoom, pan and fitted rectangles, and the flip chain's ring.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/ShaderCode/ShaderCode.h"
#include "core/videocodec/StageVideoSurface.h"
#include "platform/testing/TraceRecorder.h"

namespace {

class View : public StageVideoView {
public:
    void GetStageRect(int32_t rect[4], int32_t offset[2]) const override {
        std::copy(stage, stage + 4, rect);
        offset[0] = offset[1] = 0;
    }
    bool GetMovieSize(int32_t* w, int32_t* h) const override {
        *w = movie[0], *h = movie[1];
        return movie[0] > 0;
    }
    int32_t stage[4] = {0, 800, 0, 400};
    int32_t movie[2] = {400, 400};
};

class Surface : public BaseFlipChain {
public:
    explicit Surface(StageVideoView* view) : BaseFlipChain(view) {}
    uint8_t PrepareGeometry() override { return flags; }
    void ApplyGeometry() override { ++applied; }
    void* CreateSlotSurface(int32_t, int32_t) override { return &made[created++ % 32]; }
    void DestroySlotSurface(void*) override { ++destroyed; }
    void* ResizeSlotSurface(void* s, int32_t, int32_t) override { return s; }
    uint8_t flags = 0;
    int applied = 0, created = 0, destroyed = 0;
    int made[32] = {};
};

TEST(StageVideoSurfaceTest, ColourCodesAndListIndexes) {
    View view;
    Surface surface(&view);
    const float m[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    surface.SetColorMatrix(m, 17, 0);
    int32_t code = 0;
    bool full = false;
    surface.GetColorSpace(&code, &full);
    EXPECT_EQ(code, 1);
    EXPECT_TRUE(full);
    EXPECT_EQ(surface.colorMatrix[8], 9);
    surface.SetColorMatrix(nullptr, 6, 16);
    surface.GetColorSpace(&code, &full);
    EXPECT_EQ(code, -1);
    EXPECT_FALSE(full);
    EXPECT_EQ(surface.colorMatrix[0], 0);
    int32_t type = 0;
    ASSERT_TRUE(StageVideoSurface::MapColorSpaceIndex(7, &type));
    EXPECT_EQ(type, 19);
    EXPECT_FALSE(StageVideoSurface::MapColorSpaceIndex(8, &type));
}

TEST(StageVideoSurfaceTest, FittedDestinationZoomAndPan) {
    View view;  // a square movie on a 800 x 400 stage: fitted as 400 x 400 in the middle
    Surface surface(&view);
    surface.width = 320, surface.height = 240;
    const int32_t port[4] = {0, 200, 0, 100};
    surface.SetViewPort(port);
    int32_t dst[4], src[4];
    ASSERT_TRUE(surface.ComputeDestRect(dst, src, true));
    EXPECT_EQ(dst[0], 200);
    EXPECT_EQ(dst[1], 400);
    EXPECT_EQ(dst[3], 100);
    EXPECT_EQ(src[1], 320);
    // Zoom 0.5 counts as 1; pan 3 as 1; zoom 2 shows half, moved by the pan.
    const double half[2] = {0.5, 0.5}, far[2] = {3, 3};
    surface.SetZoomPan(half, far);
    ASSERT_TRUE(surface.ComputeDestRect(dst, src, true));
    EXPECT_EQ(src[0], 0);
    EXPECT_EQ(src[1], 320);
    const double two[2] = {2, 2}, right[2] = {1, 0};
    surface.SetZoomPan(two, right);
    ASSERT_TRUE(surface.ComputeDestRect(dst, src, true));
    EXPECT_EQ(src[0], 160);
    EXPECT_EQ(src[1], 320);
    EXPECT_EQ(src[2], 60);
    EXPECT_EQ(src[3], 180);
    surface.depth = -1;
    EXPECT_FALSE(surface.ComputeDestRect(dst, src, true));
    surface.depth = 0;
    surface.UpdateGeometry(false, true);
    surface.UpdateGeometry(false, true);
    EXPECT_EQ(surface.applied, 1);
    surface.UpdateGeometry(true, true);
    EXPECT_EQ(surface.applied, 2);
}

TEST(BaseFlipChainTest, RingGrowsToTwentyFourSlots) {
    View view;
    Surface chain(&view);
    EXPECT_EQ(chain.slotCount, 2);
    for (int i = 0; i < 24; ++i) ASSERT_NE(chain.AcquireSlot(64, 48), nullptr) << i;
    EXPECT_EQ(chain.slotCount, 24);
    TraceRecorder trace;
    EXPECT_EQ(chain.AcquireSlot(64, 48), nullptr);
    EXPECT_TRUE(trace.contains("BaseFlipChain Error: No free slots\n"));
    EXPECT_TRUE(trace.contains("BaseFlipChain: 24 slots, slot 0, 64x48\n"));
    chain.current = 23;
    EXPECT_EQ(chain.GetSlot(-1), chain.slots[0]);
    EXPECT_EQ(chain.GetSlot(-2), nullptr);
    EXPECT_EQ(chain.GetSlot(24), nullptr);
    chain.slotBusy[5] = 0;
    EXPECT_EQ(chain.AcquireSlot(64, 48), chain.slots[5]);
    chain.slotBusy[3] = chain.slotBusy[4] = 0;
    chain.ReleaseUnusedSlots();
    EXPECT_EQ(chain.destroyed, 2);
    EXPECT_EQ(chain.slots[3], nullptr);
    EXPECT_TRUE(chain.ResizeSlots(128, 96));
    EXPECT_EQ(chain.current, -1);
    EXPECT_NE(chain.slots[3], nullptr);
}

}  // namespace

// The compositor's shader for a surface, read as the GLSL the stream becomes: the sampled colour
// as it is, or with an alpha of 1 for a surface without one, into the colour output.
TEST(StageVideoSurfaceTest, SurfaceShaderKeepsOrFillsTheAlpha) {
    // The sampling body a builder would append: the texture read into r2.
    auto sample = [](ShaderCode& code) {
        for (uint32_t token : {0x0200001Fu, 0x90000000u, 0xA00F0800u,                // dcl_2d s0
                               0x03000042u, 0x800F0002u, 0xB0E40000u, 0xA0E40800u})  // texld r2, t0, s0
            code.Append(token);
        return 2u;
    };
    struct Case {
        bool hasAlpha;
        const char* body;
    };
    const Case cases[] = {
        {true, "r2 = texture2D(s0, gl_TexCoord[0].xy);\ngl_FragColor = r2;\n"},
        {false, "r2 = texture2D(s0, gl_TexCoord[0].xy);\nr2.a = c0.a;\ngl_FragColor = r2;\n"},
    };
    for (const Case& c : cases) {
        ShaderCode code(0xFFFF0300, 0);
        StageVideoSurface::BuildSurfaceShader(c.hasAlpha, sample, &code);
        EXPECT_TRUE(code.Ended());
        ShaderText text;
        code.GenerateGLSL(text, 0);
        const std::string glsl(text.Data(), static_cast<size_t>(text.Length()));
        const size_t main = glsl.find("{\n");
        ASSERT_NE(main, std::string::npos) << glsl;
        EXPECT_EQ(glsl.substr(main + 2), std::string(c.body) + "}\n") << glsl;
        EXPECT_EQ(glsl.find("vec4 (1.0, 1.0, 1.0, 1.0)") != std::string::npos, !c.hasAlpha) << glsl;
        EXPECT_EQ(code.NextConstant(), c.hasAlpha ? 0 : 1);
    }
}
