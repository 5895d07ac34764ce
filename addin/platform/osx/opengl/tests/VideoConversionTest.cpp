// YUV 4:2:0 frames converted by the GL path (video frame planes, the conversion program, llvmpipe)
// beside libswscale's conversion with the same matrix and range (SWS_ACCURATE_RND): BT.601 and
// BT.709, limited and full range, three planes and luma with interleaved chroma, an odd width.
// Chroma is constant over blocks of 8 x 8 chroma samples and only pixels whose chroma neighbours
// all share their block are compared, so that the two ways of placing chroma samples agree;
// within 2 levels on every channel.
#include <GL/gl.h>
#include <gtest/gtest.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/PlayerHost/Canvas.h"
#include "platform/osx/opengl/GLShaderProgram.h"
#include "platform/osx/opengl/MacBitBufferNSOpenGL.h"
#include "platform/osx/opengl/OpenGLVideoFrame.h"

namespace {

constexpr int32_t kWidth = 63;
constexpr int32_t kHeight = 48;
constexpr int32_t kBlock = 16;  // luma pixels per chroma block side
constexpr int32_t kTolerance = 2;

struct Space {
    const char* name;
    int swsSpace;
    bool fullRange;
    // Rows blue, green, red; each the Y, U and V coefficients (8-bit levels).
    float matrix[9];
    float offset;
};

const Space kSpaces[] = {
    {"BT.601 limited",
     SWS_CS_ITU601,
     false,
     {1.164383f, 2.017232f, 0.0f, 1.164383f, -0.391762f, -0.812968f, 1.164383f, 0.0f, 1.596027f},
     16.0f},
    {"BT.709 limited",
     SWS_CS_ITU709,
     false,
     {1.164383f, 2.112402f, 0.0f, 1.164383f, -0.213249f, -0.532909f, 1.164383f, 0.0f, 1.792741f},
     16.0f},
    {"BT.601 full", SWS_CS_ITU601, true, {1.0f, 1.772f, 0.0f, 1.0f, -0.344136f, -0.714136f, 1.0f, 0.0f, 1.402f}, 0.0f},
    {"BT.709 full",
     SWS_CS_ITU709,
     true,
     {1.0f, 1.8556f, 0.0f, 1.0f, -0.187324f, -0.468124f, 1.0f, 0.0f, 1.5748f},
     0.0f},
};

struct Picture {
    int32_t cw = (kWidth + 1) / 2, ch = (kHeight + 1) / 2;
    std::vector<uint8_t> y, u, v;
    Picture() : y(static_cast<size_t>(kWidth) * kHeight), u(static_cast<size_t>(cw) * ch), v(u.size()) {
        for (int32_t j = 0; j < kHeight; ++j)
            for (int32_t i = 0; i < kWidth; ++i) y[j * kWidth + i] = static_cast<uint8_t>(16 + (i * 7 + j * 5) % 220);
        for (int32_t j = 0; j < ch; ++j)
            for (int32_t i = 0; i < cw; ++i) {
                const int32_t block = (i / (kBlock / 2)) + 4 * (j / (kBlock / 2));
                u[j * cw + i] = static_cast<uint8_t>(40 + block * 23 % 180);
                v[j * cw + i] = static_cast<uint8_t>(220 - block * 37 % 190);
            }
    }
    // Every chroma sample around the pixel lies in its block.
    static bool InsideBlock(int32_t x, int32_t y) {
        const int32_t bx = x % kBlock, by = y % kBlock;
        return bx >= 2 && bx < kBlock - 2 && by >= 2 && by < kBlock - 2 && x < kWidth - 2 && y < kHeight - 2;
    }
};

std::vector<uint8_t> Swscale(const Picture& p, const Space& space) {
    SwsContext* sws = sws_getContext(kWidth, kHeight, AV_PIX_FMT_YUV420P, kWidth, kHeight, AV_PIX_FMT_BGRA,
                                     SWS_POINT | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr);
    const int* table = sws_getCoefficients(space.swsSpace);
    sws_setColorspaceDetails(sws, table, space.fullRange ? 1 : 0, table, 1, 0, 1 << 16, 1 << 16);
    std::vector<uint8_t> out(static_cast<size_t>(kWidth) * kHeight * 4);
    const uint8_t* planes[3] = {p.y.data(), p.u.data(), p.v.data()};
    const int strides[3] = {kWidth, p.cw, p.cw};
    uint8_t* dst[1] = {out.data()};
    const int dstStride[1] = {kWidth * 4};
    sws_scale(sws, planes, strides, 0, kHeight, dst, dstStride);
    sws_freeContext(sws);
    return out;
}

// The frame drawn 1:1 into the headless compositor's back buffer and read back (BGRA, top row first).
std::vector<uint8_t> Gpu(MacBitBufferNSOpenGL& gl, const Picture& p, const Space& space, int32_t format) {
    std::vector<uint8_t> out;
    OpenGLVideoFrame frame(gl.GetOpenGLContext(), kWidth, kHeight, format);
    if (!frame.Create() || !frame.LockPlanes(nullptr)) return out;
    const uint8_t* planes[4] = {p.y.data(), p.u.data(), p.v.data(), nullptr};
    frame.WriteFrame(planes, 0, kHeight, kWidth, p.cw, 0);
    frame.UnlockPlanes();
    auto program = MakeConversionProgram(format, gl.TextureTarget());
    if (!gl.BeginCurrent(true)) return out;
    gl.BindDefaultFramebuffer();
    glViewport(0, 0, gl.BackingWidth(), gl.BackingHeight());
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, gl.BackingWidth(), gl.BackingHeight(), 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_BLEND);
    const bool drawn = DrawVideoFrame(program.get(), &frame, space.matrix, space.offset, SRECT{0, kWidth, 0, kHeight},
                                      SRECT{0, kWidth, 0, kHeight});
    EXPECT_TRUE(drawn) << program->Source();
    // The picture is opaque by the program's own constant, not by what the luma texture reads as alpha.
    EXPECT_NE(program->Source().find("r0.a = c14.a;\ngl_FragColor = r0;\n"), std::string::npos) << program->Source();
    program.reset();
    gl.EndCurrent();
    std::unique_ptr<Canvas> read(gl.CaptureRect(SRECT{0, kWidth, 0, kHeight}, true));
    if (!drawn || read == nullptr || !read->LockBits()) return out;
    out.resize(static_cast<size_t>(kWidth) * kHeight * 4);
    for (int32_t row = 0; row < kHeight; ++row)
        std::memcpy(out.data() + row * kWidth * 4, read->GetBits() + int64_t{row} * read->GetRowBytes(), kWidth * 4);
    read->UnlockBits(true);
    return out;
}

TEST(VideoConversionTest, TheGlPathMatchesLibswscaleWithinTwoLevels) {
    MacBitBufferNSOpenGL gl(nullptr, 64, 48, 64, 48, X11Target{});
    ASSERT_TRUE(gl.InitContext());
    const Picture picture;
    for (const Space& space : kSpaces) {
        const std::vector<uint8_t> reference = Swscale(picture, space);
        for (const int32_t format : {OpenGLVideoFrame::kFormatThreePlanes, OpenGLVideoFrame::kFormatLumaChroma}) {
            const std::vector<uint8_t> ours = Gpu(gl, picture, space, format);
            ASSERT_EQ(ours.size(), reference.size()) << space.name;
            int32_t worst = 0, compared = 0, translucent = 0;
            for (int32_t y = 0; y < kHeight; ++y)
                for (int32_t x = 0; x < kWidth; ++x) {
                    if (!Picture::InsideBlock(x, y)) continue;
                    ++compared;
                    if (ours[(y * kWidth + x) * 4 + 3] != 255) ++translucent;
                    for (int32_t c = 0; c < 3; ++c) {
                        const int32_t d =
                            std::abs(ours[(y * kWidth + x) * 4 + c] - reference[(y * kWidth + x) * 4 + c]);
                        worst = std::max(worst, d);
                    }
                }
            EXPECT_GT(compared, 500);
            EXPECT_LE(worst, kTolerance) << space.name << ", frame format " << format;
            EXPECT_EQ(translucent, 0) << space.name << ", frame format " << format;
        }
    }
}

}  // namespace
