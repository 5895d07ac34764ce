#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/Bitmap3D/Context3DNULL.h"
#include "core/Bitmap3D/Context3DResource.h"
#include "core/PlayerHost/Canvas.h"
#include "platform/testing/TraceRecorder.h"

namespace {

// A 32-bit canvas over a vector, with a row stride wider than its pixels.
class MemoryCanvas : public Canvas {
public:
    MemoryCanvas(int32_t w, int32_t h, int format = kFormatOpaque)
        : Canvas(nullptr, w, h, static_cast<uint32_t>(format), kFlagCpuPixels), m_stride(w * 4 + 8),
          m_bytes(size_t(m_stride) * h, 0xAB) {
        SetBits(m_bytes.data());
        SetRowBytes(m_stride);
    }
    bool HasBits() override { return true; }
    bool LockBitsImpl() override { return lockable; }
    void UnlockBitsImpl(bool) override { ++unlocks; }
    uint32_t Pixel(int32_t x, int32_t y) const {
        uint32_t p;
        std::memcpy(&p, m_bytes.data() + size_t(y) * m_stride + size_t(x) * 4, 4);
        return p;
    }
    const std::vector<uint8_t>& Bytes() const { return m_bytes; }
    bool lockable = true;
    int unlocks = 0;

private:
    int32_t m_stride;
    std::vector<uint8_t> m_bytes;
};

TEST(Context3DNULL, AnInvalidContextAcceptsEverythingAndDrawsNothing) {
    Context3DNULL context(Context3DNULL::kModeInvalid, -1);
    ASSERT_TRUE(context.Init());
    std::string info;
    context.GetDriverInfo(info);
    EXPECT_EQ(info, "Invalid");
    EXPECT_EQ(context.GetBackendKind(), 23);
    EXPECT_FALSE(context.IsDeviceLost());
    EXPECT_EQ(context.GetCompressedFormatSupport(), 0u);
    EXPECT_FALSE(context.PresentToDisplay(nullptr));
    EXPECT_EQ(context.CreateRectangleTexture(64, 64, kFormatBgra, false), nullptr);
    EXPECT_EQ(context.CreateVideoTexture(), nullptr);
    EXPECT_EQ(context.CreateRenderSurface(0), nullptr);
    EXPECT_EQ(context.GetMaxBackBufferSize(), 2048u);
    EXPECT_EQ(context.GetMaxTextureSize(), 2048u);
    EXPECT_EQ(context.GetProgramLimitsIndex(), 1);

    Context3DIndexBuffer* indices = context.CreateIndexBuffer(300, 0);
    Context3DVertexBuffer* vertices = context.CreateVertexBuffer(3, 4, 1);
    Context3DProgram* program = context.CreateProgram();
    Context3DTexture* texture = context.CreateTexture(64, 64, kFormatBgra, false, 0);
    Context3DCubeTexture* cube = context.CreateCubeTexture(64, kFormatBgra, true, 0);
    EXPECT_EQ(context.RegisteredResources(), 0u);
    EXPECT_EQ(texture->GetType(), 1);
    EXPECT_EQ(cube->GetType(), 2);
    EXPECT_EQ(program->GetType(), 4);
    EXPECT_TRUE(program->IsValid());
    EXPECT_FALSE(indices->IsValid());
    EXPECT_TRUE(indices->Upload(nullptr, 0, 300));
    EXPECT_TRUE(vertices->UploadNumbers(nullptr, 0, 3));
    ShaderErrorContext errors;
    errors.Init(nullptr, false);
    EXPECT_TRUE(program->Upload(nullptr, 0, nullptr, 0, nullptr, errors));

    // Null textures have no size and no storage: they fail their limits and cannot be render targets.
    EXPECT_FALSE(texture->CheckLimits());
    EXPECT_FALSE(texture->Realize());
    EXPECT_FALSE(context.SetRenderToTexture(texture, false, 0, 0, 0));
    texture->SetCompressionSupport(16);
    EXPECT_EQ(texture->m_format, kFormatBgra);
    EXPECT_EQ(texture->GetCompressionSupport(), 0);

    const float scale[3] = {1, 1, 1};
    ASSERT_TRUE(context.ConfigureBackBuffer(64, 64, 0, false, scale));
    context.SetProgram(program);
    ASSERT_TRUE(context.SetVertexBufferAt(0, vertices, 0, kVertexFloat4, nullptr));
    ASSERT_TRUE(context.SetTextureAt(0, texture, nullptr));
    EXPECT_TRUE(context.Clear(0, kClearColor, true, 1, 0, 0, 1, 1));
    EXPECT_TRUE(context.DrawTriangles(indices, -1, 0, true));

    for (Context3DResource* r : std::initializer_list<Context3DResource*>{indices, vertices, program, texture, cube})
        r->Release();
}

TEST(Context3DNULL, TheEmptyModeNamesItself) {
    Context3DNULL context(Context3DNULL::kModeEmpty, 4);
    std::string info;
    context.GetDriverInfo(info);
    EXPECT_EQ(info, "Empty");
    EXPECT_EQ(context.GetMaxTextureSize(), 4096u);
    MemoryCanvas canvas(4, 4);
    EXPECT_TRUE(context.PresentToBitmap(&canvas));
    EXPECT_EQ(canvas.Bytes(), MemoryCanvas(4, 4).Bytes()) << "the empty mode leaves the canvas alone";
}

TEST(Context3DNULL, InvalidPresentsFillRowsTheSameWayEachTime) {
    Context3DNULL context(Context3DNULL::kModeInvalid, -1);
    MemoryCanvas a(7, 9), b(7, 9, Canvas::kFormatPremultipliedAlpha);
    ASSERT_TRUE(context.PresentToBitmap(&a));
    ASSERT_TRUE(context.PresentToBitmap(&b));
    EXPECT_EQ(a.unlocks, 1);
    bool rowsDiffer = false;
    for (int32_t y = 0; y < 9; ++y) {
        for (int32_t x = 0; x < 7; ++x) {
            ASSERT_EQ(a.Pixel(x, y), a.Pixel(0, y));
            ASSERT_EQ(b.Pixel(x, y), a.Pixel(x, y));
        }
        EXPECT_EQ(a.Pixel(0, y) >> 24, 0xFFu);
        if (y && a.Pixel(0, y) != a.Pixel(0, y - 1)) rowsDiffer = true;
        // The padding past each row stays as it was.
        EXPECT_EQ(a.Bytes()[size_t(y) * 36 + 28], 0xAB);
    }
    EXPECT_TRUE(rowsDiffer);
}

TEST(Context3DNULL, InvalidPresentFailures) {
    Context3DNULL context(Context3DNULL::kModeInvalid, -1);
    TraceRecorder trace;
    EXPECT_FALSE(context.PresentToBitmap(nullptr));
    MemoryCanvas locked(4, 4);
    locked.lockable = false;
    EXPECT_FALSE(context.PresentToBitmap(&locked));
    MemoryCanvas odd(4, 4, 7);
    EXPECT_TRUE(context.PresentToBitmap(&odd));
    EXPECT_EQ(odd.Bytes(), MemoryCanvas(4, 4).Bytes());
    EXPECT_EQ(odd.unlocks, 1);
    EXPECT_EQ(trace.assertFailures(), 3);
    MemoryCanvas none(0, 3);
    EXPECT_TRUE(context.PresentToBitmap(&none));
}

}  // namespace
