// The renderer's textured drawing beside llvmpipe's (Mesa's software GL on surfaceless EGL) of the
// same surface: its corners in eye space through a projection that puts the stage's pixels where
// ours are and clips at the same near plane, the bitmap sampled bilinearly with perspective-correct
// coordinates.
#define GL_GLEXT_PROTOTYPES 1
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "core/raster/MemoryCanvas.h"
#include "core/raster/RRaster.h"
#include "core/raster/testing/RasterCompare.h"
#include "core/sobject/SBitmap.h"
#include "platform/generic/render3d/PerspectiveRenderer.h"

namespace {

constexpr int32_t kAa = 4;
constexpr int32_t kWidth = 200;
constexpr int32_t kHeight = 150;
constexpr int32_t kSurfaceW = 100;
constexpr int32_t kSurfaceH = 60;
constexpr int32_t kBorder = 1;

// A current desktop GL context of Mesa's surfaceless platform, for as long as it lives.
class SurfacelessGL {
public:
    SurfacelessGL() {
        auto getPlatformDisplay =
            reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
        if (getPlatformDisplay == nullptr) return;
        m_display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        EGLint major = 0, minor = 0;
        if (m_display == EGL_NO_DISPLAY || !eglInitialize(m_display, &major, &minor) || !eglBindAPI(EGL_OPENGL_API))
            return;
        m_context = eglCreateContext(m_display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, nullptr);
        if (m_context == EGL_NO_CONTEXT) return;
        m_current = eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, m_context) == EGL_TRUE;
    }
    ~SurfacelessGL() {
        if (m_context == EGL_NO_CONTEXT) return;
        eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(m_display, m_context);
    }
    bool Current() const { return m_current; }

private:
    EGLDisplay m_display = EGL_NO_DISPLAY;
    EGLContext m_context = EGL_NO_CONTEXT;
    bool m_current = false;
};

uint32_t Texel(int32_t x, int32_t y) {
    const auto r = static_cast<uint32_t>(std::lround(255.0 * x / (kSurfaceW - 1)));
    const auto g = static_cast<uint32_t>(std::lround(255.0 * y / (kSurfaceH - 1)));
    return 0xFF000000u | r << 16 | g << 8 | 0x80u;
}

// Row-major for row vectors: a turn about y, then about x, then a move (twips).
std::vector<float> Turn(double ayDegrees, double axDegrees, double tx, double ty, double tz) {
    const double ay = ayDegrees * M_PI / 180, ax = axDegrees * M_PI / 180;
    const double ry[9] = {std::cos(ay), 0, std::sin(ay), 0, 1, 0, -std::sin(ay), 0, std::cos(ay)};
    const double rx[9] = {1, 0, 0, 0, std::cos(ax), -std::sin(ax), 0, std::sin(ax), std::cos(ax)};
    std::vector<float> m(16, 0.0f);
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col) {
            double sum = 0;
            for (int k = 0; k < 3; ++k) sum += rx[row * 3 + k] * ry[k * 3 + col];
            m[col * 4 + row] = static_cast<float>(sum);
        }
    m[12] = static_cast<float>(tx), m[13] = static_cast<float>(ty), m[14] = static_cast<float>(tz), m[15] = 1;
    return m;
}

MemoryCanvas DrawWithGL(const std::vector<float>& m, const PerspectiveProjection& p) {
    GLuint fbo = 0, colour = 0, texture = 0;
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glGenRenderbuffers(1, &colour);
    glBindRenderbuffer(GL_RENDERBUFFER, colour);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, kWidth, kHeight);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
    EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
    std::vector<uint8_t> texels;
    for (int32_t y = 0; y < kSurfaceH; ++y)
        for (int32_t x = 0; x < kSurfaceW; ++x) {
            const uint32_t t = Texel(x, y);
            texels.insert(texels.end(), {static_cast<uint8_t>(t >> 16), static_cast<uint8_t>(t >> 8),
                                         static_cast<uint8_t>(t), 255});
        }
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kSurfaceW, kSurfaceH, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glViewport(0, 0, kWidth, kHeight);
    glClearColor(1, 1, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    // Eye space (scaled pixels) to clip space: x and y where the renderer puts them (y down on our
    // canvas, up in GL's), depth clipped at the near plane, w the eye depth.
    const double f = p.focalLength, cx = p.scaledCentre[0], cy = p.scaledCentre[1], nearZ = p.NearZ();
    const double sx = 2.0 / (kWidth * kAa), sy = 2.0 / (kHeight * kAa);
    const float projection[16] = {static_cast<float>(sx * f), 0, 0, 0,
                                  0, static_cast<float>(-sy * f), 0, 0,
                                  static_cast<float>(sx * cx - 1), static_cast<float>(1 - sy * cy), -1, 1,
                                  0, 0, static_cast<float>(2 * nearZ), 0};
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(projection);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    const double k = p.scale / 20.0;
    const double corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    glBegin(GL_QUADS);
    for (const auto& c : corners) {
        const double x = c[0] * kSurfaceW * 20, y = c[1] * kSurfaceH * 20;
        glTexCoord2d(c[0], c[1]);
        glVertex3d((x * m[0] + y * m[4] + m[12]) * k - cx, (x * m[1] + y * m[5] + m[13]) * k - cy,
                   (x * m[2] + y * m[6] + m[14]) * k + f);
    }
    glEnd();
    std::vector<uint8_t> rgba(static_cast<size_t>(kWidth) * kHeight * 4);
    glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    glDeleteTextures(1, &texture);
    glDeleteRenderbuffers(1, &colour);
    glDeleteFramebuffers(1, &fbo);
    MemoryCanvas out;
    out.Allocate(kWidth, kHeight);
    for (int32_t y = 0; y < kHeight; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(out.Bits() + int64_t{y} * out.RowBytes());
        const uint8_t* from = rgba.data() + static_cast<size_t>(kHeight - 1 - y) * kWidth * 4;
        for (int32_t x = 0; x < kWidth; ++x, from += 4)
            row[x] = 0xFF000000u | uint32_t{from[0]} << 16 | uint32_t{from[1]} << 8 | from[2];
    }
    return out;
}

TEST(PerspectiveLlvmpipeTest, ATexturedSurfaceIsDrawnAsLlvmpipeDrawsIt) {
    SurfacelessGL gl;
    if (!gl.Current()) GTEST_SKIP() << "no surfaceless EGL context";
    struct Turned {
        double ay, ax, tz;
    };
    for (const Turned& t : {Turned{35, 0, 0}, Turned{-50, 30, 500}, Turned{20, -45, 2000}, Turned{75, 12, -1800}}) {
        SCOPED_TRACE(testing::Message() << t.ay << " " << t.ax << " " << t.tz);
        PerspectiveProjection projection(nullptr, kAa, SRECT{0, kWidth * 20, 0, kHeight * 20}, 55.0);
        const std::vector<float> m = Turn(t.ay, t.ax, 1400, 1200, t.tz);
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
        const MemoryCanvas theirs = DrawWithGL(m, projection);
        const rastertest::Comparison cmp = rastertest::CompareAndReport(
            ours, theirs, "perspective_llvmpipe_" + std::to_string(static_cast<int>(t.ay)), 35.0, 255);
        EXPECT_GE(cmp.psnr, 35.0);
    }
}

}  // namespace
