// The OpenGL back-end on Mesa's software renderer (llvmpipe, headless EGL): contexts start with their
// limits, and frames drawn through the core with Pixasm program pairs read back equal to a reference
// computed here from the rasterization rules (pixel centres away from the edges; edge pixels are left out).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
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
#include "platform/generic/stage3dgl/GLTextureHandle.h"
#include "platform/generic/stage3dgl/ShaderBuilderGLSL.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/lsan_interface.h>
#define MESA_KEEPS_ITS_OWN 1
#endif
#endif

namespace {

// A top-down 32-bit canvas in memory.
class PixelCanvas : public Canvas {
public:
    PixelCanvas(int32_t w, int32_t h)
        : Canvas(nullptr, w, h, kFormatPremultipliedAlpha, 0), m_width(w), m_bytes(size_t(w) * size_t(h) * 4, 0x55) {
        SetBits(m_bytes.data());
        SetRowBytes(w * 4);
    }
    bool HasBits() override { return true; }
    // B, G, R, A of a pixel.
    const uint8_t* At(int32_t x, int32_t y) const {
        return m_bytes.data() + (size_t(y) * size_t(m_width) + size_t(x)) * 4;
    }

private:
    int32_t m_width;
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
    // The script classes reserve a resource's bytes before they create it.
    Context3DVertexBuffer* VertexBuffer(int32_t count, int32_t data32) {
        EXPECT_TRUE(m_context->ReserveResource(kResourceVertexBuffer, uint64_t(count) * uint64_t(data32) * 4));
        return m_context->CreateVertexBuffer(count, data32, 0);
    }
    Context3DIndexBuffer* IndexBuffer(const std::vector<uint16_t>& indices) {
        EXPECT_TRUE(m_context->ReserveResource(kResourceIndexBuffer, indices.size() * 2));
        Context3DIndexBuffer* b = m_context->CreateIndexBuffer(int32_t(indices.size()), 0);
        EXPECT_TRUE(b->Upload(indices.data(), 0, int32_t(indices.size())));
        return b;
    }
    Context3DTexture* Texture(int32_t width, int32_t height, int32_t format, bool renderTarget) {
        const uint64_t bytes = Context3D::ComputeTextureMemory(uint32_t(width), uint32_t(height), format, false);
        EXPECT_TRUE(m_context->ReserveResource(kResourceTexture, bytes));
        Context3DTexture* t = m_context->CreateTexture(width, height, format, renderTarget, 0);
        t->SetAccountedBytes(bytes);
        t->m_requestedFormat = format;
        return t;
    }
    Context3DVertexBuffer* Vertices(const Vertex (&v)[3]) {
        Context3DVertexBuffer* b = VertexBuffer(3, 7);
        double numbers[21];
        for (int i = 0; i < 3; ++i) {
            const double row[7] = {v[i].x, v[i].y, v[i].z, v[i].a[0], v[i].a[1], v[i].a[2], v[i].a[3]};
            std::copy(row, row + 7, numbers + 7 * i);
        }
        EXPECT_TRUE(b->UploadNumbers(numbers, 0, 3));
        return b;
    }
    Context3DIndexBuffer* Indices() { return IndexBuffer({0, 1, 2}); }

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
    const Vertex v[3] = {
        {-0.8f, 0.9f, 0.5f, {1, 0, 0, 1}}, {0.7f, 0.6f, 0.5f, {0, 1, 0, 1}}, {-0.2f, -0.85f, 0.5f, {0, 0, 1, 1}}};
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

// The whole round: back buffer, program, buffers, texture, draw, the fallback present into a bitmap and its
// read-back. A texture drawn into first is then sampled by a textured triangle; the frame is written as
// a PNG and equals the reference: nearest texels of the 4 x 4 texture, and the rendered-to texture's colour.
TEST_F(MesaContext3D, ATexturedTriangleAndARenderedTextureMatchTheReference) {
    ASSERT_TRUE(m_context->ConfigureBackBuffer(kSide, kSide, 0, true, kScale));
    // B, G, R, A texels, distinct per texel.
    uint8_t texels[4 * 4 * 4];
    for (int i = 0; i < 16; ++i) {
        texels[4 * i] = uint8_t(16 * i);
        texels[4 * i + 1] = uint8_t(255 - 16 * i);
        texels[4 * i + 2] = uint8_t(i % 2 ? 200 : 40);
        texels[4 * i + 3] = 255;
    }
    Context3DTexture* texture = Texture(4, 4, kFormatBgra, false);
    texture->m_uploadLevel = 0;
    ASSERT_TRUE(texture->Upload(texels, 16, kFormatBgra, 4, 4, 0));
    Context3DTexture* rendered = Texture(8, 8, kFormatBgra, true);

    const Vertex v[3] = {
        {-0.9f, 0.9f, 0.5f, {0, 0, 0, 0}}, {0.9f, 0.8f, 0.5f, {1, 0, 0, 0}}, {-0.7f, -0.9f, 0.5f, {0, 1, 0, 0}}};
    Context3DVertexBuffer* vertices = Vertices(v);
    Context3DIndexBuffer* indices = Indices();
    ASSERT_TRUE(m_context->SetVertexBufferAt(0, vertices, 0, kVertexFloat3, nullptr));
    ASSERT_TRUE(m_context->SetVertexBufferAt(1, vertices, 3, kVertexFloat4, nullptr));

    // Into the texture: one colour from a constant.
    Context3DProgram* flat = Program("vertex\nmov op, va0\nmov v0, va1", "fragment\nmov ft0, v0\nmov oc, fc0");
    m_context->SetProgram(flat);
    const double colour[4] = {0.2, 0.6, 1.0, 1.0};
    ASSERT_TRUE(m_context->SetProgramConstantsFromVector(kProgramFragment, 0, colour, 1, nullptr));
    ASSERT_TRUE(m_context->SetRenderToTexture(rendered, false, 0, 0, 0));
    ASSERT_TRUE(m_context->Clear(0, kClearColor, false, 0.2f, 0.6f, 1.0f, 1, 1));
    ASSERT_TRUE(m_context->DrawTriangles(indices, 1, 0, false));
    m_context->SetRenderToTexture(nullptr, false, 0, 0, 0);

    Context3DProgram* textured = Program("vertex\nm44 op, va0, vc0\nmov v0, va1",
                                         "fragment\ntex ft0, v0, fs0 <2d,nearest,mipnone,clamp>\n"
                                         "tex ft1, v0, fs1 <2d,nearest,mipnone,clamp>\nmul ft1, ft1, fc0\n"
                                         "add oc, ft0, ft1");
    const double identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    ASSERT_TRUE(m_context->SetProgramConstantsFromVector(kProgramVertex, 0, identity, 4, nullptr));
    const double none[4] = {0, 0, 0, 0};
    ASSERT_TRUE(m_context->SetProgramConstantsFromVector(kProgramFragment, 0, none, 1, nullptr));
    m_context->SetProgram(textured);
    ASSERT_TRUE(m_context->SetTextureAt(0, texture, nullptr));
    ASSERT_TRUE(m_context->SetTextureAt(1, rendered, nullptr));
    ASSERT_TRUE(m_context->Clear(0, kClearColor | kClearDepth | kClearStencil, false, 0.25f, 0.5f, 0.75f, 1, 1));
    ASSERT_TRUE(m_context->DrawTriangles(indices, 1, 0, false));
    PixelCanvas canvas(kSide, kSide);
    ASSERT_TRUE(m_context->PresentToBitmap(&canvas));
    SRECT all;
    all.xmin = all.ymin = 0;
    all.xmax = all.ymax = kSide;
    std::vector<uint8_t> png;
    PNGByteArrayStream stream(png, 0);
    ASSERT_TRUE(PNGWriter::Encode(canvas, all, stream, false));
    std::ofstream("stage3d-textured-triangle.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));

    int compared = 0;
    for (int32_t y = 0; y < kSide; ++y)
        for (int32_t x = 0; x < kSide; ++x) {
            const Coverage c = Cover(v, x, y, kSide, kSide);
            if (!c.clear) continue;
            uint8_t expected[3] = {Level(0.75), Level(0.5), Level(0.25)};
            if (c.inside) {
                double u = 0, t = 0;
                for (int i = 0; i < 3; ++i) {
                    u += c.w[i] * v[i].a[0];
                    t += c.w[i] * v[i].a[1];
                }
                // Texel boundaries are edges too.
                if (std::fabs(u * 4 - std::round(u * 4)) < 0.05 || std::fabs(t * 4 - std::round(t * 4)) < 0.05)
                    continue;
                const int tx = std::min(3, int(u * 4)), ty = std::min(3, int(t * 4));
                std::memcpy(expected, texels + 4 * (ty * 4 + tx), 3);
                ++compared;
            }
            const uint8_t* p = canvas.At(x, y);
            for (int k = 0; k < 3; ++k)
                ASSERT_LE(std::abs(int(p[k]) - int(expected[k])), 1) << "pixel " << x << "," << y << " channel " << k;
        }
    EXPECT_GT(compared, 400);

    // The rendered texture sampled with the constant 1: its colour (B 1.0, G 0.6, R 0.2) adds to the texels.
    const double one[4] = {1, 1, 1, 0};
    ASSERT_TRUE(m_context->SetProgramConstantsFromVector(kProgramFragment, 0, one, 1, nullptr));
    ASSERT_TRUE(m_context->Clear(0, kClearColor | kClearDepth | kClearStencil, false, 0, 0, 0, 1, 1));
    ASSERT_TRUE(m_context->DrawTriangles(indices, 1, 0, false));
    ASSERT_TRUE(m_context->PresentToBitmap(&canvas));
    const Coverage centre = Cover(v, 16, 20, kSide, kSide);
    ASSERT_TRUE(centre.inside && centre.clear);
    double u = 0, t = 0;
    for (int i = 0; i < 3; ++i) {
        u += centre.w[i] * v[i].a[0];
        t += centre.w[i] * v[i].a[1];
    }
    const uint8_t* texel = texels + 4 * (std::min(3, int(t * 4)) * 4 + std::min(3, int(u * 4)));
    const uint8_t* p = canvas.At(16, 20);
    EXPECT_NEAR(p[0], std::min(255, texel[0] + 255), 1);
    EXPECT_NEAR(p[1], std::min(255, texel[1] + 153), 1);
    EXPECT_NEAR(p[2], std::min(255, texel[2] + 51), 1);

    m_context->SetProgram(nullptr);
    m_context->SetTextureAt(0, nullptr, nullptr);
    m_context->SetTextureAt(1, nullptr, nullptr);
    for (Context3DResource* r :
         std::initializer_list<Context3DResource*>{flat, textured, texture, rendered, vertices, indices})
        r->Release();
}

// One-instruction fragment programs drawn into an rgbaFloat texture: each result equals the instruction
// evaluated in double precision within 1e-5 relative (2^-12 for exp, log, pow, sin and cos).
TEST_F(MesaContext3D, OneInstructionProgramsEvaluateLikeTheirDefinitions) {
    ASSERT_TRUE(m_context->ConfigureBackBuffer(kSide, kSide, 0, false, kScale));
    using V = std::array<double, 4>;
    const V a = {0.5, -1.25, 2.0, 0.75}, b = {1.5, 0.25, -0.5, 3.0};
    auto each = [](const V& x, const V& y, double (*f)(double, double)) {
        return V{f(x[0], y[0]), f(x[1], y[1]), f(x[2], y[2]), f(x[3], y[3])};
    };
    const double dp3 = a[0] * b[0] + a[1] * b[1] + a[2] * b[2], dp4 = dp3 + a[3] * b[3];
    const double length = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
    struct Case {
        const char* instruction;
        V expected;
        bool approximate;
    } cases[] = {
        {"add ft0, ft1, ft2", each(a, b, [](double x, double y) { return x + y; }), false},
        {"sub ft0, ft1, ft2", each(a, b, [](double x, double y) { return x - y; }), false},
        {"mul ft0, ft1, ft2", each(a, b, [](double x, double y) { return x * y; }), false},
        {"div ft0, ft1, ft2", each(a, b, [](double x, double y) { return x / y; }), false},
        {"min ft0, ft1, ft2", each(a, b, [](double x, double y) { return std::min(x, y); }), false},
        {"max ft0, ft1, ft2", each(a, b, [](double x, double y) { return std::max(x, y); }), false},
        {"pow ft0, ft1, ft2", each(a, b, [](double x, double y) { return std::pow(std::fabs(x), y); }), true},
        {"sge ft0, ft1, ft2", each(a, b, [](double x, double y) { return x >= y ? 1.0 : 0.0; }), false},
        {"slt ft0, ft1, ft2", each(a, b, [](double x, double y) { return x < y ? 1.0 : 0.0; }), false},
        {"seq ft0, ft1, ft1.yyzw",
         each(a, V{a[1], a[1], a[2], a[3]}, [](double x, double y) { return x == y ? 1.0 : 0.0; }), false},
        {"sne ft0, ft1, ft1.yyzw",
         each(a, V{a[1], a[1], a[2], a[3]}, [](double x, double y) { return x != y ? 1.0 : 0.0; }), false},
        {"dp3 ft0, ft1, ft2", V{dp3, dp3, dp3, dp3}, false},
        {"dp4 ft0, ft1, ft2", V{dp4, dp4, dp4, dp4}, false},
        {"rcp ft0, ft1", each(a, a, [](double x, double) { return 1 / x; }), false},
        {"frc ft0, ft1", each(a, a, [](double x, double) { return x - std::floor(x); }), false},
        {"sqt ft0, ft1", each(a, a, [](double x, double) { return std::sqrt(std::fabs(x)); }), false},
        {"rsq ft0, ft1", each(a, a, [](double x, double) { return 1 / std::sqrt(std::fabs(x)); }), false},
        {"log ft0, ft1", each(a, a, [](double x, double) { return std::log2(std::fabs(x)); }), true},
        {"exp ft0, ft1", each(a, a, [](double x, double) { return std::exp2(x); }), true},
        {"sin ft0, ft1", each(a, a, [](double x, double) { return std::sin(x); }), true},
        {"cos ft0, ft1", each(a, a, [](double x, double) { return std::cos(x); }), true},
        {"abs ft0, ft1", each(a, a, [](double x, double) { return std::fabs(x); }), false},
        {"neg ft0, ft1", each(a, a, [](double x, double) { return -x; }), false},
        {"sat ft0, ft1", each(a, a, [](double x, double) { return std::clamp(x, 0.0, 1.0); }), false},
        {"mov ft0, ft2\nnrm ft0.xyz, ft1", V{a[0] / length, a[1] / length, a[2] / length, b[3]}, false},
        {"mov ft0, ft2\ncrs ft0.xyz, ft1, ft2",
         V{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0], b[3]}, false},
        {"mov ft0, ft1.wzyx", V{a[3], a[2], a[1], a[0]}, false},
        {"mov ft0, ft2\nmov ft0.yw, ft1.xxzz", V{b[0], a[0], b[2], a[2]}, false},
    };
    Context3DTexture* target = Texture(4, 4, kFormatRgbaFloat, true);
    ASSERT_TRUE(m_context->SetRenderToTexture(target, false, 0, 0, 0));
    const double quad[4][7] = {{-1, 1, 0, 1}, {1, 1, 0, 1}, {1, -1, 0, 1}, {-1, -1, 0, 1}};
    Context3DVertexBuffer* vertices = VertexBuffer(4, 7);
    double numbers[28];
    for (int i = 0; i < 4; ++i) std::copy(quad[i], quad[i] + 7, numbers + 7 * i);
    ASSERT_TRUE(vertices->UploadNumbers(numbers, 0, 4));
    Context3DIndexBuffer* indices = IndexBuffer({0, 1, 2, 0, 2, 3});
    ASSERT_TRUE(m_context->SetVertexBufferAt(0, vertices, 0, kVertexFloat3, nullptr));
    double constants[8];
    std::copy(a.begin(), a.end(), constants);
    std::copy(b.begin(), b.end(), constants + 4);
    ASSERT_TRUE(m_context->SetProgramConstantsFromVector(kProgramFragment, 0, constants, 2, nullptr));
    for (const Case& c : cases) {
        Context3DProgram* program =
            Program("vertex\nmov op, va0",
                    std::string("fragment\nmov ft1, fc0\nmov ft2, fc1\n") + c.instruction + "\nmov oc, ft0");
        m_context->SetProgram(program);
        ASSERT_TRUE(m_context->Clear(0, kClearColor, false, 0, 0, 0, 0, 1));
        ASSERT_TRUE(m_context->DrawTriangles(indices, 2, 0, false)) << c.instruction;
        m_context->Flush();
        float result[4] = {};
        {
            Stage3DGPULock lock(m_gl.get(), kGPUOwnerResource, nullptr, kGPULockUnconditional, nullptr);
            ASSERT_TRUE(lock.Ok());
            GLuint framebuffer = 0;
            glGenFramebuffers(1, &framebuffer);
            glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
            glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, GLHandleOf(target)->mainName,
                                   0);
            glReadPixels(1, 2, 1, 1, GL_RGBA, GL_FLOAT, result);
            glDeleteFramebuffers(1, &framebuffer);
            ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        }
        for (int k = 0; k < 4; ++k) {
            const double e = c.expected[k];
            const double tolerance =
                c.approximate ? std::ldexp(1.0, -12) * std::max(1.0, std::fabs(e)) : 1e-5 * std::max(1.0, std::fabs(e));
            EXPECT_NEAR(result[k], e, tolerance) << c.instruction << " component " << k;
        }
        m_context->SetProgram(nullptr);
        program->Release();
    }
    m_context->SetRenderToTexture(nullptr, false, 0, 0, 0);
    target->Release();
    vertices->Release();
    indices->Release();
}

}  // namespace
