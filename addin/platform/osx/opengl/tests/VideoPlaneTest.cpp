// A StageVideo plane under the stage on the headless GL compositor: the stage's premultiplied
// pixels of every alpha from 0 to 255 over the plane's video, read back, equal a double-precision
// "over" of the two within 1 level; the plane's current frame converted into an RGBA texture.
#define GL_GLEXT_PROTOTYPES 1
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/PlayerHost/Canvas.h"
#include "platform/osx/opengl/MacBitBufferNSOpenGL.h"
#include "platform/osx/opengl/OpenGLFlipChain.h"
#include "platform/osx/opengl/OpenGLStageVideo.h"
#include "platform/osx/opengl/OpenGLVideoFrame.h"

namespace {

constexpr int32_t kWidth = 64;
constexpr int32_t kHeight = 48;
// BT.601 full range, rows blue, green, red (Y, U, V coefficients).
constexpr float kMatrix[9] = {1.0f, 1.772f, 0.0f, 1.0f, -0.344136f, -0.714136f, 1.0f, 0.0f, 1.402f};

std::vector<uint32_t> ReadBack(MacBitBufferNSOpenGL& gl) {
    std::vector<uint32_t> out;
    std::unique_ptr<Canvas> read(gl.CaptureRect(SRECT{0, kWidth, 0, kHeight}, true));
    if (read == nullptr || !read->LockBits()) return out;
    out.resize(static_cast<size_t>(kWidth) * kHeight);
    for (int32_t y = 0; y < kHeight; ++y)
        std::memcpy(&out[static_cast<size_t>(y) * kWidth], read->GetBits() + int64_t{y} * read->GetRowBytes(),
                    kWidth * 4);
    read->UnlockBits(true);
    return out;
}

void FillStage(Canvas* stage, bool transparent) {
    ASSERT_TRUE(stage->LockBits());
    for (int32_t y = 0; y < kHeight; ++y)
        for (int32_t x = 0; x < kWidth; ++x) {
            const uint32_t a = transparent ? 0 : (x * 4 + y) & 0xFF;
            const uint32_t r = a * 200 / 255, g = a * ((x * 9) & 0xFF) / 255, b = a * ((y * 5) & 0xFF) / 255;
            const uint32_t pixel = a << 24 | r << 16 | g << 8 | b;
            std::memcpy(stage->GetBits() + int64_t{y} * stage->GetRowBytes() + x * 4, &pixel, 4);
        }
    stage->UnlockBits();
}

TEST(VideoPlaneTest, TheStageGoesOverTheVideoPlaneWithItsAlpha) {
    MacBitBufferNSOpenGL gl(nullptr, kWidth, kHeight, kWidth, kHeight, X11Target{});
    ASSERT_TRUE(gl.InitContext());
    OpenGLFlipChain chain(nullptr, gl.GetOpenGLContext(), OpenGLVideoFrame::kFormatThreePlanes);
    auto* frame = static_cast<OpenGLVideoFrame*>(chain.AcquireSlot(kWidth, kHeight));
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(chain.CurrentFrame(), nullptr) << "nothing presented yet";
    EXPECT_EQ(chain.GetTexture(0), 0u);
    std::vector<uint8_t> y(kWidth * kHeight), u(kWidth * kHeight / 4), v(u.size());
    for (size_t i = 0; i < y.size(); ++i) y[i] = static_cast<uint8_t>(30 + i % 190);
    for (size_t i = 0; i < u.size(); ++i) {
        u[i] = static_cast<uint8_t>(100 + i % 50);
        v[i] = static_cast<uint8_t>(150 - i % 40);
    }
    const uint8_t* planes[4] = {y.data(), u.data(), v.data(), nullptr};
    ASSERT_TRUE(frame->LockPlanes(nullptr));
    ASSERT_TRUE(frame->WriteFrame(planes, 0, kHeight, kWidth, kWidth / 2, 0));
    frame->UnlockPlanes();
    ASSERT_TRUE(chain.PresentFrame(frame));
    chain.ReleaseFrame(frame);
    EXPECT_EQ(chain.CurrentFrame(), frame);
    chain.SetColorMatrix(kMatrix, 16, 0.0f);
    const int32_t everywhere[4] = {0, kWidth, 0, kHeight};
    std::memcpy(chain.dstRect, everywhere, sizeof everywhere);
    std::memcpy(chain.srcRect, everywhere, sizeof everywhere);
    EXPECT_EQ(gl.GetMaxVideoPlanes(), 0) << "no view allowing GPU video";
    ASSERT_TRUE(gl.SetVideoPlane(0, &chain));

    // The video alone (a transparent stage), then the stage over it.
    FillStage(gl.GetStageBuffer(), true);
    gl.UpdateScreen();
    const std::vector<uint32_t> video = ReadBack(gl);
    ASSERT_EQ(video.size(), static_cast<size_t>(kWidth * kHeight));
    EXPECT_NE(video[0] & 0xFFFFFF, 0xFFFFFFu) << "the plane was drawn";
    FillStage(gl.GetStageBuffer(), false);
    gl.UpdateScreen();
    const std::vector<uint32_t> shown = ReadBack(gl);
    ASSERT_EQ(shown.size(), video.size());
    Canvas* stage = gl.GetStageBuffer();
    ASSERT_TRUE(stage->LockBits());
    int32_t worst = 0;
    for (int32_t py = 0; py < kHeight; ++py)
        for (int32_t px = 0; px < kWidth; ++px) {
            uint32_t s;
            std::memcpy(&s, stage->GetBits() + int64_t{py} * stage->GetRowBytes() + px * 4, 4);
            const double a = (s >> 24) / 255.0;
            for (int32_t c = 0; c < 3; ++c) {
                const double over = ((s >> (8 * c)) & 0xFF) + ((video[py * kWidth + px] >> (8 * c)) & 0xFF) * (1.0 - a);
                const int32_t got = (shown[py * kWidth + px] >> (8 * c)) & 0xFF;
                worst = std::max(worst, static_cast<int32_t>(std::lround(std::abs(got - over) + 0.49)));
            }
        }
    stage->UnlockBits(true);
    EXPECT_LE(worst, 1);
    gl.SetVideoPlane(0, nullptr);
}

}  // namespace

namespace {

// A chain whose picture source answers what the case says and records what it is told.
class ScriptedChain final : public OpenGLFlipChain {
public:
    using OpenGLFlipChain::OpenGLFlipChain;
    int32_t PreparePicture(const SRECT& destination, const float[9], float) override {
        prepared.push_back(destination);
        return answer;
    }
    OpenGLVideoFrame* DrawablePicture() override { return withPicture ? CurrentFrame() : nullptr; }
    void PictureGone() override { ++gone; }
    void PictureDrawn(OpenGLVideoFrame* picture, const SRECT& destination) override {
        drawn.push_back(destination);
        drawnPicture = picture;
    }
    int32_t answer = 1;
    bool withPicture = true;
    std::vector<SRECT> prepared, drawn;
    OpenGLVideoFrame* drawnPicture = nullptr;
    int32_t gone = 0;
};

// The plane asks its picture source before each draw: a failure leaves the redraw flag, nothing
// new clears it without drawing, a new picture is drawn and its source told so with the
// destination; a picture gone is reported; empty rectangles ask nothing.
TEST(VideoPlaneTest, ThePictureSourceDecidesWhatTheDrawShows) {
    struct Case {
        const char* name;
        int32_t answer;
        bool withPicture;
        bool emptySource;
        size_t prepares;
        bool redrawLeft;
        size_t drawn;
        int32_t gone;
        bool videoShown;
    };
    const Case cases[] = {
        {"failed", -1, true, false, 1, true, 0, 0, false},     {"nothing new", 0, true, false, 1, false, 0, 0, false},
        {"new picture", 1, true, false, 1, false, 1, 0, true}, {"picture gone", 1, false, false, 1, false, 0, 1, false},
        {"empty source", 1, true, true, 0, true, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MacBitBufferNSOpenGL gl(nullptr, kWidth, kHeight, kWidth, kHeight, X11Target{});
        ASSERT_TRUE(gl.InitContext());
        ScriptedChain chain(nullptr, gl.GetOpenGLContext(), OpenGLVideoFrame::kFormatThreePlanes);
        std::vector<uint8_t> y(kWidth * kHeight, 200), u(kWidth * kHeight / 4, 60), v(u.size(), 200);
        const uint8_t* planes[3] = {y.data(), u.data(), v.data()};
        const int32_t strides[3] = {kWidth, kWidth / 2, kWidth / 2};
        ASSERT_TRUE(chain.ShowPlanarPicture(planes, strides, kWidth, kHeight, 0, true));
        chain.SetColorMatrix(kMatrix, 16, 0.0f);
        const int32_t area[4] = {8, 40, 4, 30};
        const int32_t none[4] = {0, 0, 0, 0};
        std::memcpy(chain.dstRect, area, sizeof area);
        std::memcpy(chain.srcRect, c.emptySource ? none : area, sizeof area);
        chain.answer = c.answer;
        chain.withPicture = c.withPicture;
        chain.frameReady = true;
        ASSERT_TRUE(gl.SetVideoPlane(0, &chain));
        FillStage(gl.GetStageBuffer(), true);
        gl.UpdateScreen();
        const std::vector<uint32_t> shown = ReadBack(gl);
        ASSERT_EQ(shown.size(), static_cast<size_t>(kWidth * kHeight));
        const SRECT destination{8, 40, 4, 30};
        EXPECT_EQ(chain.prepared.size(), c.prepares);
        for (const SRECT& r : chain.prepared) EXPECT_TRUE(r == destination);
        EXPECT_EQ(chain.frameReady, c.redrawLeft);
        ASSERT_EQ(chain.drawn.size(), c.drawn);
        if (c.drawn > 0) {
            EXPECT_TRUE(chain.drawn[0] == destination);
            EXPECT_EQ(chain.drawnPicture, chain.CurrentFrame());
        }
        EXPECT_EQ(chain.gone, c.gone);
        // Inside the destination the video shows only when it was drawn; outside it never does.
        EXPECT_EQ(shown[10 * kWidth + 20] != shown[40 * kWidth + 60], c.videoShown);
        gl.SetVideoPlane(0, nullptr);
    }
}

// The chain's current three-plane frame converted into its RGBA texture equals the matrix applied
// in double precision within 2 levels (luma varying, chroma constant, so that chroma placement
// does not matter); a second conversion of the same picture draws nothing new; a BGRA frame is
// not converted.
TEST(VideoPlaneTest, TheCurrentFrameConvertsIntoAnRgbaTexture) {
    MacBitBufferNSOpenGL gl(nullptr, kWidth, kHeight, kWidth, kHeight, X11Target{});
    ASSERT_TRUE(gl.InitContext());
    OpenGLFlipChain chain(nullptr, gl.GetOpenGLContext(), OpenGLVideoFrame::kFormatThreePlanes);
    bool converted = true;
    EXPECT_TRUE(chain.ConvertCurrent(kMatrix, &converted, 0.0f));
    EXPECT_FALSE(converted) << "no current frame";
    constexpr uint8_t kU = 90, kV = 170;
    std::vector<uint8_t> y(kWidth * kHeight), u(kWidth * kHeight / 4, kU), v(u.size(), kV);
    for (size_t i = 0; i < y.size(); ++i) y[i] = static_cast<uint8_t>(20 + (i * 7) % 200);
    const uint8_t* planes[3] = {y.data(), u.data(), v.data()};
    const int32_t strides[3] = {kWidth, kWidth / 2, kWidth / 2};
    ASSERT_TRUE(chain.ShowPlanarPicture(planes, strides, kWidth, kHeight, 0, true));
    ASSERT_TRUE(gl.BeginCurrent(true));
    ASSERT_TRUE(chain.ConvertCurrent(kMatrix, &converted, 0.0f));
    EXPECT_TRUE(converted);
    ASSERT_NE(chain.ConvertedTexture(), 0u);
    std::vector<uint32_t> texels(static_cast<size_t>(kWidth) * kHeight);
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, chain.ConvertedFramebuffer());
    glReadPixels(0, 0, kWidth, kHeight, GL_BGRA, GL_UNSIGNED_BYTE, texels.data());
    gl.BindDefaultFramebuffer();
    int32_t worst = 0;
    for (int32_t row = 0; row < kHeight; ++row)
        for (int32_t x = 0; x < kWidth; ++x) {
            const double luma = y[static_cast<size_t>(row) * kWidth + x], cb = kU - 128.0, cr = kV - 128.0;
            const double want[3] = {luma + kMatrix[1] * cb + kMatrix[2] * cr, luma + kMatrix[4] * cb + kMatrix[5] * cr,
                                    luma + kMatrix[7] * cb + kMatrix[8] * cr};  // blue, green, red
            const uint32_t got = texels[static_cast<size_t>(row) * kWidth + x];
            for (int c = 0; c < 3; ++c) {
                const double level = std::fmin(255.0, std::fmax(0.0, std::round(want[c])));
                worst = std::max(worst, static_cast<int32_t>(std::fabs(double((got >> (8 * c)) & 0xFF) - level)));
            }
        }
    EXPECT_LE(worst, 2);
    // The same picture again: nothing to draw, and still converted.
    EXPECT_TRUE(chain.ConvertCurrent(kMatrix, &converted, 0.0f));
    EXPECT_TRUE(converted);
    chain.ReleaseGL();
    gl.EndCurrent();

    OpenGLFlipChain bgra(nullptr, gl.GetOpenGLContext(), OpenGLVideoFrame::kFormatBGRA);
    auto* frame = static_cast<OpenGLVideoFrame*>(bgra.AcquireSlot(4, 4));
    ASSERT_NE(frame, nullptr);
    ASSERT_TRUE(bgra.PresentFrame(frame));
    EXPECT_TRUE(bgra.ConvertCurrent(kMatrix, &converted, 0.0f));
    EXPECT_FALSE(converted) << "a BGRA frame needs no conversion";
    EXPECT_EQ(bgra.ConvertedTexture(), 0u);
}

}  // namespace

namespace {

// The compositor's StageVideo surface: the conversion format of its current frame by the frame's
// layout, and ReleaseGL dropping the frames' and the conversion's GL objects and emptying the
// decoded-frame buffer; the frames come back with CreateAllFrames.
TEST(VideoPlaneTest, TheStageVideoSurfaceReleasesItsGlObjects) {
    EXPECT_EQ(OpenGLStageVideo::FormatIndexOf(0), 3);
    EXPECT_EQ(OpenGLStageVideo::FormatIndexOf(OpenGLVideoFrame::kFormatBGRA), 3);
    EXPECT_EQ(OpenGLStageVideo::FormatIndexOf(OpenGLVideoFrame::kFormatPacked422), 3);
    EXPECT_EQ(OpenGLStageVideo::FormatIndexOf(OpenGLVideoFrame::kFormatLumaChroma), 9);
    EXPECT_EQ(OpenGLStageVideo::FormatIndexOf(OpenGLVideoFrame::kFormatThreePlanes), 8);
    MacBitBufferNSOpenGL gl(nullptr, kWidth, kHeight, kWidth, kHeight, X11Target{});
    ASSERT_TRUE(gl.InitContext());
    OpenGLStageVideo video(nullptr, gl.GetOpenGLContext(), &gl);
    EXPECT_EQ(video.PictureFormatIndex(), 3) << "no current frame";
    std::vector<uint8_t> y(kWidth * kHeight, 120), chroma(kWidth * kHeight / 4, 128);
    const uint8_t* planes[3] = {y.data(), chroma.data(), chroma.data()};
    const int32_t strides[3] = {kWidth, kWidth / 2, kWidth / 2};
    ASSERT_TRUE(video.ShowPlanarPicture(planes, strides, kWidth, kHeight, 1, false));
    EXPECT_EQ(video.PictureFormatIndex(), 8);
    ASSERT_TRUE(gl.BeginCurrent(true));
    EXPECT_NE(video.GetTexture(0), 0u);
    bool converted = false;
    ASSERT_TRUE(video.ConvertCurrent(video.colorMatrix, &converted, video.lumaOffset));
    EXPECT_NE(video.ConvertedTexture(), 0u);
    gl.EndCurrent();
    uint8_t* bits = nullptr;
    int64_t rowBytes = 0;
    video.DecodedBuffer()->SetSize(8, 8);
    ASSERT_TRUE(video.DecodedBuffer()->LockBack(&bits, &rowBytes, SPOINT{0, 0}));
    const SRECT all{0, 8, 0, 8};
    video.DecodedBuffer()->Present(&all, &all, 1);
    EXPECT_EQ(video.DecodedBuffer()->RectCount(), 1);

    ASSERT_TRUE(gl.BeginCurrent(true));
    video.ReleaseGL();
    EXPECT_EQ(video.CurrentFrame()->Plane(0).texture, 0u);
    EXPECT_EQ(video.ConvertedTexture(), 0u);
    EXPECT_EQ(video.DecodedBuffer()->RectCount(), 0);
    EXPECT_TRUE(video.CreateAllFrames());
    EXPECT_NE(video.GetTexture(0), 0u);
    video.ReleaseGL();
    gl.EndCurrent();
}

}  // namespace

namespace {

// What a hardware decoder presented into a StageVideo surface's buffer goes over the drawn picture
// at the plane's destination origin.
TEST(VideoPlaneTest, TheDecodedBufferGoesOverThePictureAtTheDestination) {
    MacBitBufferNSOpenGL gl(nullptr, kWidth, kHeight, kWidth, kHeight, X11Target{});
    ASSERT_TRUE(gl.InitContext());
    OpenGLStageVideo video(nullptr, gl.GetOpenGLContext(), &gl);
    std::vector<uint8_t> y(kWidth * kHeight, 120), chroma(kWidth * kHeight / 4, 128);
    const uint8_t* planes[3] = {y.data(), chroma.data(), chroma.data()};
    const int32_t strides[3] = {kWidth, kWidth / 2, kWidth / 2};
    ASSERT_TRUE(video.ShowPlanarPicture(planes, strides, kWidth, kHeight, 0, true));
    video.SetColorMatrix(kMatrix, 16, 0.0f);
    const int32_t area[4] = {10, 50, 6, 40};
    std::memcpy(video.dstRect, area, sizeof area);
    std::memcpy(video.srcRect, area, sizeof area);
    uint8_t* bits = nullptr;
    int64_t rowBytes = 0;
    video.DecodedBuffer()->SetSize(8, 8);
    ASSERT_TRUE(video.DecodedBuffer()->LockBack(&bits, &rowBytes, SPOINT{0, 0}));
    for (int32_t row = 0; row < 8; ++row)
        for (int32_t x = 0; x < 8; ++x) {
            const uint32_t red = 0xFFFF0000u;
            std::memcpy(bits + row * rowBytes + x * 4, &red, 4);
        }
    const SRECT all{0, 8, 0, 8};
    video.DecodedBuffer()->Present(&all, &all, 1);
    ASSERT_TRUE(gl.SetVideoPlane(0, &video));
    FillStage(gl.GetStageBuffer(), true);
    gl.UpdateScreen();
    const std::vector<uint32_t> shown = ReadBack(gl);
    ASSERT_EQ(shown.size(), static_cast<size_t>(kWidth * kHeight));
    EXPECT_EQ(shown[(6 + 3) * kWidth + 10 + 3] & 0xFFFFFF, 0xFF0000u) << "the buffer at the destination origin";
    EXPECT_NE(shown[(6 + 20) * kWidth + 10 + 20] & 0xFFFFFF, 0xFF0000u) << "the picture beside it";
    EXPECT_NE(shown[2 * kWidth + 2] & 0xFFFFFF, 0xFF0000u) << "nothing at the window's origin";
    gl.SetVideoPlane(0, nullptr);
}

// A StageVideo surface destroyed while its GL context is current takes its frames' textures, the
// converted picture and the decoded-frame buffer's texture with it.
TEST(VideoPlaneTest, ADestroyedStageVideoSurfaceLeavesNoGlObjects) {
    MacBitBufferNSOpenGL gl(nullptr, kWidth, kHeight, kWidth, kHeight, X11Target{});
    ASSERT_TRUE(gl.InitContext());
    const auto liveTextures = [] {
        std::vector<GLuint> names;
        for (GLuint n = 1; n < 256; ++n)
            if (glIsTexture(n)) names.push_back(n);
        return names;
    };
    ASSERT_TRUE(gl.BeginCurrent(true));
    const std::vector<GLuint> before = liveTextures();
    gl.EndCurrent();
    auto video = std::make_unique<OpenGLStageVideo>(nullptr, gl.GetOpenGLContext(), &gl);
    std::vector<uint8_t> y(kWidth * kHeight, 120), chroma(kWidth * kHeight / 4, 128);
    const uint8_t* planes[3] = {y.data(), chroma.data(), chroma.data()};
    const int32_t strides[3] = {kWidth, kWidth / 2, kWidth / 2};
    ASSERT_TRUE(video->ShowPlanarPicture(planes, strides, kWidth, kHeight, 1, false));
    uint8_t* bits = nullptr;
    int64_t rowBytes = 0;
    video->DecodedBuffer()->SetSize(8, 8);
    ASSERT_TRUE(video->DecodedBuffer()->LockBack(&bits, &rowBytes, SPOINT{0, 0}));
    const SRECT all{0, 8, 0, 8};
    video->DecodedBuffer()->Present(&all, &all, 1);
    ASSERT_TRUE(gl.BeginCurrent(true));
    bool converted = false;
    ASSERT_TRUE(video->ConvertCurrent(video->colorMatrix, &converted, video->lumaOffset));
    video->DecodedBuffer()->Draw(SPOINT{0, 0});
    const GLuint picture = video->ConvertedTexture(), framebuffer = video->ConvertedFramebuffer();
    ASSERT_NE(video->GetTexture(0), 0u);
    ASSERT_NE(picture, 0u);
    // The frame's planes, the converted picture and the decoded buffer's texture.
    const std::vector<GLuint> during = liveTextures();
    ASSERT_GE(during.size(), before.size() + 3);
    video.reset();
    EXPECT_EQ(liveTextures(), before);
    EXPECT_FALSE(glIsFramebufferEXT(framebuffer));
    gl.EndCurrent();
}

}  // namespace

namespace {

// A chain made with use2D gives its RGB frames the 2D target on a context of rectangle textures
// (planar frames keep the context's); a texture override answers for the current frame, and
// without a current frame there is no texture at all.
TEST(VideoPlaneTest, TwoDimensionalFramesAndTheTextureOverride) {
    MacBitBufferNSOpenGL gl(nullptr, kWidth, kHeight, kWidth, kHeight, X11Target{});
    ASSERT_TRUE(gl.InitContext());
    if (gl.TextureTarget() != OpenGLBitBufferBase::kTextureRectangle) GTEST_SKIP() << "no rectangle textures";
    const struct {
        int32_t format;
        bool use2D;
        uint32_t target;
    } rows[] = {
        {OpenGLVideoFrame::kFormatBGRA, true, OpenGLBitBufferBase::kTexture2D},
        {OpenGLVideoFrame::kFormatBGRA, false, OpenGLBitBufferBase::kTextureRectangle},
        {OpenGLVideoFrame::kFormatThreePlanes, true, OpenGLBitBufferBase::kTextureRectangle},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.format) + (row.use2D ? " 2D" : ""));
        OpenGLFlipChain chain(nullptr, gl.GetOpenGLContext(), row.format, row.use2D);
        auto* frame = static_cast<OpenGLVideoFrame*>(chain.AcquireSlot(16, 8));
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->GetTextureTarget(), row.target);
        chain.SetTextureOverride(77, OpenGLBitBufferBase::kTexture2D);
        EXPECT_EQ(chain.GetTexture(0), 0u) << "no current frame";
        ASSERT_TRUE(chain.PresentFrame(frame));
        EXPECT_EQ(chain.GetTexture(0), 77u);
        EXPECT_EQ(chain.GetTarget(), OpenGLBitBufferBase::kTexture2D);
        chain.SetTextureOverride(0, 0);
        EXPECT_EQ(chain.GetTarget(), row.target);
        ASSERT_TRUE(gl.BeginCurrent(true));
        chain.ReleaseGL();
        gl.EndCurrent();
    }
}

}  // namespace
