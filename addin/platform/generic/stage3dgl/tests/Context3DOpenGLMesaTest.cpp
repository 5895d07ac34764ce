// The OpenGL back-end on Mesa's software renderer (llvmpipe, headless EGL): contexts start with their
// limits, and frames drawn through the core with Pixasm program pairs read back equal to a reference
// computed here from the rasterization rules (pixel centres away from the edges; edge pixels are left out).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/Bitmap3D/Context3DResource.h"
#include "core/Bitmap3D/testing/PixasmAssembler.h"
#include "core/Canvas.h"
#include "core/PNGWriter.h"
#include "platform/generic/stage3dgl/Context3DOpenGL.h"
#include "platform/generic/stage3dgl/EGLStage3DGLContext.h"
#include "platform/generic/stage3dgl/ShaderBuilderGLSL.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/lsan_interface.h>
#define MESA_KEEPS_ITS_OWN 1
#endif
#endif

namespace {

// A top-down 32-bit canvas.
class PixelCanvas : public Canvas {
public:
    PixelCanvas(int32_t w, int32_t h) : m_width(w), m_height(h), m_bytes(size_t(w) * size_t(h) * 4, 0x55) {}
    bool LockBits() override { return true; }
    void UnlockBits(bool) override {}
    int PixelFormat() const override { return kFormatPremultipliedAlpha; }
    const uint8_t* PixelAddress(const SRECT& rect, int32_t* rowStride) override {
        *rowStride = m_width * 4;
        return m_bytes.data() + (size_t(rect.ymin) * size_t(m_width) + size_t(rect.xmin)) * 4;
    }
    int32_t CanvasWidth() const override { return m_width; }
    int32_t CanvasHeight() const override { return m_height; }
    // B, G, R, A of a pixel.
    const uint8_t* At(int32_t x, int32_t y) const { return m_bytes.data() + (size_t(y) * size_t(m_width) + size_t(x)) * 4; }

private:
    int32_t m_width, m_height;
    std::vector<uint8_t> m_bytes;
};

// One vertex: clip position (x, y, z) and four attribute values.
struct Vertex {
    float x, y, z, a[4];
};

// Where each pixel centre falls relative to a triangle given in clip coordinates (w = 1): the barycentric
// weights, and whether the centre is at least 1/8 pixel inside every edge.
struct Coverage {
    bool inside = false, clear = false;
    double w[3] = {};
};

Coverage Cover(const Vertex (&v)[3], int32_t px, int32_t py, int32_t width, int32_t height) {
    // Pixel space with y down; clip y = +1 is the top row.
    double sx[3], sy[3];
    for (int i = 0; i < 3; ++i) {
        sx[i] = (double(v[i].x) + 1) * 0.5 * width;
        sy[i] = (1 - double(v[i].y)) * 0.5 * height;
    }
    const double cx = px + 0.5, cy = py + 0.5;
    const double area = (sx[1] - sx[0]) * (sy[2] - sy[0]) - (sx[2] - sx[0]) * (sy[1] - sy[0]);
    Coverage c;
    double minDistance = 1e9;
    for (int i = 0; i < 3; ++i) {
        const int j = (i + 1) % 3, k = (i + 2) % 3;
        const double e = (sx[k] - sx[j]) * (cy - sy[j]) - (sy[k] - sy[j]) * (cx - sx[j]);
        c.w[i] = e / area;
        const double length = std::hypot(sx[k] - sx[j], sy[k] - sy[j]);
        minDistance = std::min(minDistance, c.w[i] * std::fabs(area) / length);
    }
    c.inside = c.w[0] >= 0 && c.w[1] >= 0 && c.w[2] >= 0;
    c.clear = std::fabs(minDistance) >= 0.125;
    return c;
}

uint8_t Level(double v) { return uint8_t(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); }

class MesaContext3D : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        setenv("GALLIUM_DRIVER", "llvmpipe", 1);
#ifdef MESA_KEEPS_ITS_OWN
        m_disabler = std::make_unique<__lsan::ScopedDisabler>();
#endif
        m_gl.reset(EGLStage3DGLContext::Create());
        ASSERT_NE(m_gl, nullptr) << "no surfaceless EGL display";
        m_context = std::make_unique<Context3DOpenGL>(m_gl.get(), -1);
        ASSERT_TRUE(m_context->Init());
    }
    void TearDown() override {
        m_context.reset();
        m_gl.reset();
    }

    Context3DProgram* Program(const std::string& vertex, const std::string& fragment) {
        const std::vector<uint8_t> v = AssemblePixasm(vertex), f = AssemblePixasm(fragment);
        Context3DProgram* p = m_context->CreateProgram();
        EXPECT_TRUE(p->UploadChecked(v.data(), v.size(), f.data(), f.size(), nullptr)) << vertex << "\n" << fragment;
        return p;
    }
    Context3DVertexBuffer* Vertices(const Vertex (&v)[3]) {
        Context3DVertexBuffer* b = m_context->CreateVertexBuffer(3, 7, 0);
        double numbers[21];
        for (int i = 0; i < 3; ++i) {
            const double row[7] = {v[i].x, v[i].y, v[i].z, v[i].a[0], v[i].a[1], v[i].a[2], v[i].a[3]};
            std::copy(row, row + 7, numbers + 7 * i);
        }
        EXPECT_TRUE(b->UploadNumbers(numbers, 0, 3));
        return b;
    }
    Context3DIndexBuffer* Indices() {
        Context3DIndexBuffer* b = m_context->CreateIndexBuffer(3, 0);
        const uint16_t indices[3] = {0, 1, 2};
        EXPECT_TRUE(b->Upload(indices, 0, 3));
        return b;
    }

#ifdef MESA_KEEPS_ITS_OWN
    std::unique_ptr<__lsan::ScopedDisabler> m_disabler;
#endif
    std::unique_ptr<EGLStage3DGLContext> m_gl;
    std::unique_ptr<Context3DOpenGL> m_context;
};

const float kScale[3] = {1, 1, 1};
constexpr int32_t kSide = 64;

TEST_F(MesaContext3D, StartsWithItsProfileAndLimits) {
    std::string info;
    m_context->GetDriverInfo(info);
    EXPECT_EQ(info.rfind("OpenGL", 0), 0u) << info;
    EXPECT_EQ(info.find("Context Failed"), std::string::npos);
    EXPECT_EQ(m_context->GetBackendKind(), kBackendOpenGL);
    EXPECT_GE(m_context->GetMaxBackBufferSize(), 2048u);
    EXPECT_LE(m_context->GetMaxBackBufferSize(), 16384u);
    EXPECT_EQ(m_context->Profile(), 5) << "llvmpipe has 16 attributes and large uniform space";
    EXPECT_TRUE(m_context->RenderThreadRunning());
    Stage3DGPULock lock(m_gl.get(), kGPUOwnerResource, nullptr, kGPULockUnconditional, nullptr);
    ASSERT_TRUE(lock.Ok());
    for (const char* extension : {"GL_EXT_framebuffer_object", "GL_EXT_framebuffer_multisample",
                                  "GL_EXT_framebuffer_blit", "GL_EXT_texture_compression_s3tc"})
        EXPECT_TRUE(m_gl->HasExtension(extension)) << extension;
    EXPECT_FALSE(m_gl->HasExtension("GL_EXT_framebuffer"));
    EXPECT_FALSE(m_gl->HasExtension(nullptr));
}

TEST_F(MesaContext3D, AGouraudTriangleMatchesTheReference) {
    ASSERT_TRUE(m_context->ConfigureBackBuffer(kSide, kSide, 0, false, kScale));
    const Vertex v[3] = {{-0.8f, 0.9f, 0.5f, {1, 0, 0, 1}},
                         {0.7f, 0.6f, 0.5f, {0, 1, 0, 1}},
                         {-0.2f, -0.85f, 0.5f, {0, 0, 1, 1}}};
    Context3DProgram* program = Program("vertex\nmov op, va0\nmov v0, va1", "fragment\nmov oc, v0");
    Context3DVertexBuffer* vertices = Vertices(v);
    Context3DIndexBuffer* indices = Indices();
    ASSERT_TRUE(m_context->SetVertexBufferAt(0, vertices, 0, kVertexFloat3, nullptr));
    ASSERT_TRUE(m_context->SetVertexBufferAt(1, vertices, 3, kVertexFloat4, nullptr));
    m_context->SetProgram(program);
    m_context->SetCulling(kFaceNone);
    ASSERT_TRUE(m_context->Clear(0, kClearColor | kClearDepth | kClearStencil, false, 0.25f, 0.5f, 0.75f, 1, 1));
    ASSERT_TRUE(m_context->DrawTriangles(indices, 1, 0, false));
    PixelCanvas canvas(kSide, kSide);
    ASSERT_TRUE(m_context->PresentToBitmap(&canvas));

    int compared = 0, background = 0;
    for (int32_t y = 0; y < kSide; ++y)
        for (int32_t x = 0; x < kSide; ++x) {
            const Coverage c = Cover(v, x, y, kSide, kSide);
            if (!c.clear) continue;
            double expected[3] = {0.75, 0.5, 0.25};  // B, G, R of the clear colour
            if (c.inside) {
                for (int k = 0; k < 3; ++k) expected[k] = 0;
                for (int i = 0; i < 3; ++i) {
                    expected[0] += c.w[i] * v[i].a[2];
                    expected[1] += c.w[i] * v[i].a[1];
                    expected[2] += c.w[i] * v[i].a[0];
                }
                ++compared;
            } else {
                ++background;
            }
            const uint8_t* p = canvas.At(x, y);
            for (int k = 0; k < 3; ++k)
                ASSERT_LE(std::abs(int(p[k]) - int(Level(expected[k]))), 1)
                    << "pixel " << x << "," << y << " channel " << k << (c.inside ? " inside" : " outside");
            ASSERT_EQ(p[3], 255);
        }
    EXPECT_GT(compared, 500);
    EXPECT_GT(background, 500);
    program->Release();
    vertices->Release();
    indices->Release();
}

}  // namespace
