// Video frame textures on llvmpipe (headless compositor): plane sizes, rows written into the
// planes with the repeated edge column, read back from the textures after the upload; RGB rows
// with their alpha; rows past the frame dropped.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "core/videocodec/YuvToBgra.h"
#include "platform/osx/opengl/MacBitBufferNSOpenGL.h"
#include "platform/osx/opengl/OpenGLVideoFrame.h"

namespace {

TEST(OpenGLVideoFrameTest, PlaneZeroSizes) {
    struct Case {
        int32_t width, height;
        bool rgb, rectangle, npot;
        uint32_t w, h;
    };
    const Case cases[] = {
        {33, 17, false, false, false, 64, 32},  // 2D without non-power-of-two textures
        {33, 17, false, true, false, 64, 18},   // rectangle: multiple of 32 and one more row
        {33, 17, false, false, true, 64, 18},  {33, 17, true, true, false, 33, 17},  // RGB: exact
        {64, 64, false, true, false, 64, 65},
    };
    for (const Case& c : cases) {
        uint32_t w = 0, h = 0;
        OpenGLVideoFrame::PlaneZeroSize(c.width, c.height, c.rgb, c.rectangle, c.npot, &w, &h);
        EXPECT_EQ(w, c.w) << c.width << "x" << c.height;
        EXPECT_EQ(h, c.h) << c.width << "x" << c.height;
    }
}

class VideoFrameOnGL : public ::testing::Test {
protected:
    void SetUp() override {
        gl = std::make_unique<MacBitBufferNSOpenGL>(nullptr, 64, 64, 64, 64, X11Target{});
        ASSERT_TRUE(gl->InitContext());
    }
    // A plane's texels as GL holds them.
    std::vector<uint8_t> Texels(OpenGLVideoFrame& frame, int32_t plane) {
        const FramePlane& p = frame.Plane(plane);
        std::vector<uint8_t> out(static_cast<size_t>(p.width) * p.height * p.bytesPerPixel);
        EXPECT_TRUE(gl->BeginCurrent(true));
        EXPECT_EQ(frame.BindPlane(0, plane), frame.Plane(0).texture);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(frame.GetTextureTarget(), 0, p.pixelFormat, GL_UNSIGNED_BYTE, out.data());
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        gl->EndCurrent();
        return out;
    }
    std::unique_ptr<MacBitBufferNSOpenGL> gl;
};

TEST_F(VideoFrameOnGL, PlanarRowsGoUpWithTheirEdgeColumn) {
    for (const int32_t format : {OpenGLVideoFrame::kFormatThreePlanes, OpenGLVideoFrame::kFormatLumaChroma}) {
        const int32_t w = 33, h = 17, cw = 17, ch = 9;
        OpenGLVideoFrame frame(gl->GetOpenGLContext(), w, h, format);
        ASSERT_TRUE(frame.Create());
        EXPECT_TRUE(frame.IsEmpty());
        if (gl->TextureTarget() == OpenGLBitBufferBase::kTextureRectangle) {
            EXPECT_EQ(frame.Plane(0).width, 64u);
            EXPECT_EQ(frame.Plane(0).height, 18u);
            EXPECT_EQ(frame.Plane(1).width, 32u);
            EXPECT_EQ(frame.Plane(1).height, 9u);
        }
        std::vector<uint8_t> y(static_cast<size_t>(w) * h), u(static_cast<size_t>(cw) * ch), v(u.size());
        for (size_t i = 0; i < y.size(); ++i) y[i] = static_cast<uint8_t>(i * 7 + 3);
        for (size_t i = 0; i < u.size(); ++i) {
            u[i] = static_cast<uint8_t>(i * 5 + 1);
            v[i] = static_cast<uint8_t>(255 - i * 3);
        }
        const uint8_t* planes[4] = {y.data(), u.data(), v.data(), nullptr};
        ASSERT_TRUE(frame.LockPlanes(nullptr));
        // In two bands, the second one starting on an odd row.
        EXPECT_TRUE(frame.WriteFrame(planes, 0, 9, w, cw, 0));
        EXPECT_TRUE(frame.WriteFrame(planes, 9, 100, w, cw, 0));
        frame.UnlockPlanes();
        EXPECT_FALSE(frame.IsEmpty());
        const std::vector<uint8_t> luma = Texels(frame, 0);
        const uint32_t lw = frame.Plane(0).width;
        for (int32_t row = 0; row < h; ++row) {
            for (int32_t x = 0; x < w; ++x) ASSERT_EQ(luma[row * lw + x], y[row * w + x]) << row << "," << x;
            EXPECT_EQ(luma[row * lw + w], y[row * w + w - 1]) << "edge column, row " << row;
        }
        const uint32_t cwTex = frame.Plane(1).width;
        if (format == OpenGLVideoFrame::kFormatThreePlanes) {
            const std::vector<uint8_t> cb = Texels(frame, 1), cr = Texels(frame, 2);
            for (int32_t row = 0; row < ch; ++row) {
                for (int32_t x = 0; x < cw; ++x) {
                    ASSERT_EQ(cb[row * cwTex + x], u[row * cw + x]);
                    ASSERT_EQ(cr[row * cwTex + x], v[row * cw + x]);
                }
                EXPECT_EQ(cb[row * cwTex + cw], u[row * cw + cw - 1]);
            }
        } else {
            const std::vector<uint8_t> pairs = Texels(frame, 1);
            for (int32_t row = 0; row < ch; ++row)
                for (int32_t x = 0; x < cw; ++x) {
                    ASSERT_EQ(pairs[(row * cwTex + x) * 2], u[row * cw + x]);
                    ASSERT_EQ(pairs[(row * cwTex + x) * 2 + 1], v[row * cw + x]);
                }
        }
    }
}

// A BGRA frame given planar rows has the decoder kit's converter write them: in bands, one
// starting on an odd row, with and without an alpha plane, what goes up is the converter's whole
// picture.
TEST_F(VideoFrameOnGL, PlanarRowsOfABgraFrameGoUpThroughTheColourConverter) {
    const int32_t w = 21, h = 11, cw = 11, ch = 6;
    std::vector<uint8_t> y(static_cast<size_t>(w) * h), u(static_cast<size_t>(cw) * ch), v(u.size()), a(y.size());
    for (size_t i = 0; i < y.size(); ++i) {
        y[i] = static_cast<uint8_t>(16 + i * 11 % 220);
        a[i] = static_cast<uint8_t>(i * 13);
    }
    for (size_t i = 0; i < u.size(); ++i) {
        u[i] = static_cast<uint8_t>(40 + i * 7);
        v[i] = static_cast<uint8_t>(220 - i * 5);
    }
    for (const bool alpha : {false, true}) {
        KitPlanes whole;
        whole.y = y.data();
        whole.u = u.data();
        whole.v = v.data();
        whole.a = alpha ? a.data() : nullptr;
        whole.strideY = whole.strideA = w;
        whole.strideU = whole.strideV = cw;
        whole.width = w;
        whole.height = h;
        if (!alpha) whole.strideA = 0;
        std::vector<uint8_t> expected(static_cast<size_t>(w) * h * 4);
        YuvToBgraRows(whole, 0, h, w, expected.data(), w * 4);

        OpenGLVideoFrame frame(gl->GetOpenGLContext(), w, h, OpenGLVideoFrame::kFormatBGRA);
        ASSERT_TRUE(frame.Create());
        const uint8_t* planes[4] = {y.data(), u.data(), v.data(), alpha ? a.data() : nullptr};
        ASSERT_TRUE(frame.LockPlanes(nullptr));
        EXPECT_TRUE(frame.WriteFrame(planes, 0, 5, w, cw, alpha ? w : 0));
        EXPECT_TRUE(frame.WriteFrame(planes, 5, 100, w, cw, alpha ? w : 0));
        frame.UnlockPlanes();
        EXPECT_FALSE(frame.IsEmpty());
        const std::vector<uint8_t> texels = Texels(frame, 0);
        const uint32_t tw = frame.Plane(0).width;
        for (int32_t row = 0; row < h; ++row)
            for (int32_t x = 0; x < w * 4; ++x)
                ASSERT_EQ(texels[row * tw * 4 + x], expected[row * w * 4 + x]) << alpha << " " << row << "," << x;
    }
}

TEST_F(VideoFrameOnGL, RowsPastTheFrameAreDroppedAndRgbRowsGetTheirAlpha) {
    OpenGLVideoFrame frame(gl->GetOpenGLContext(), 16, 120, OpenGLVideoFrame::kFormatThreePlanes);
    ASSERT_TRUE(frame.Create());
    std::vector<uint8_t> y(16 * 120, 9), u(8 * 60, 1), v(8 * 60, 2);
    const uint8_t* planes[4] = {y.data(), u.data(), v.data(), nullptr};
    ASSERT_TRUE(frame.LockPlanes(nullptr));
    EXPECT_TRUE(frame.WriteFrame(planes, 100, 40, 16, 8, 0));  // rows 100 to 119
    EXPECT_TRUE(frame.WriteFrame(planes, 50, 0, 16, 8, 0));
    frame.UnlockPlanes();

    // RGB: the frame switches to one BGRA plane of its exact size; a 3-byte source is read to
    // its last byte and no further (the source vector is exactly that long).
    const int32_t w = 5, h = 3;
    OpenGLVideoFrame rgb(gl->GetOpenGLContext(), w, h, 0);
    ASSERT_TRUE(rgb.Create());
    ASSERT_TRUE(rgb.LockFrame());
    EXPECT_EQ(rgb.Format(), OpenGLVideoFrame::kFormatBGRA);
    std::vector<uint8_t> source(static_cast<size_t>(w) * 3 * h);
    for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint8_t>(i + 10);
    EXPECT_TRUE(rgb.CopyRows(source.data(), w * 3, true));
    rgb.UnlockPlanes();
    const std::vector<uint8_t> texels = Texels(rgb, 0);
    for (int32_t row = 0; row < h; ++row)
        for (int32_t x = 0; x < w; ++x) {
            const uint8_t* t = &texels[(row * w + x) * 4];
            const uint8_t* s = &source[(row * w + x) * 3];
            EXPECT_EQ(t[0], s[0]);
            EXPECT_EQ(t[1], s[1]);
            EXPECT_EQ(t[2], s[2]);
            EXPECT_EQ(t[3], 0xFF);
        }
}

}  // namespace
