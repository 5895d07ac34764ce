// The OpenGL back-end on Mesa's software renderer (llvmpipe, headless EGL): contexts start with their
// limits, and frames drawn through the core with Pixasm program pairs read back equal to a reference
// computed here from the rasterization rules (pixel centres away from the edges; edge pixels are left out).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/Bitmap3D/Context3DResource.h"
#include "core/Bitmap3D/testing/PixasmAssembler.h"
#include "core/PlayerHost/Canvas.h"
#include "core/PlayerHost/PNGWriter.h"
#include "platform/generic/stage3dgl/Context3DOpenGL.h"
#include "platform/generic/stage3dgl/EGLStage3DGLContext.h"
#include "platform/generic/stage3dgl/GLTextureHandle.h"
#include "platform/generic/stage3dgl/IndexBufferOpenGL.h"
#include "platform/generic/stage3dgl/RenderSurfaceOpenGL.h"
#include "platform/generic/stage3dgl/ShaderBuilderGLSL.h"
#include "platform/generic/stage3dgl/VertexBufferOpenGL.h"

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
        m_context.reset(new Context3DOpenGL(m_gl.get(), -1));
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
    std::unique_ptr<Context3DOpenGL, Context3DDelete> m_context;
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

// The program's back-end for script contexts brings its own GL context and takes it along when it goes.
TEST_F(MesaContext3D, AHeadlessBackEndOwnsItsGLContext) {
    std::unique_ptr<Context3D, Context3DDelete> context(NewHeadlessContext3DOpenGL(-1));
    ASSERT_NE(context, nullptr);
    ASSERT_TRUE(context->Init());
    std::string info;
    context->GetDriverInfo(info);
    EXPECT_EQ(info.rfind("OpenGL", 0), 0u) << info;
    const float scale[3] = {1, 1, 1};
    EXPECT_TRUE(context->ConfigureBackBuffer(64, 32, 0, true, scale));
    EXPECT_TRUE(context->Clear(0, 0xff, true, 1, 0, 0, 1, 1));
    context.reset();
    // The fixture's own context is untouched by the other one's going.
    EXPECT_TRUE(m_context->ConfigureBackBuffer(32, 32, 0, true, scale));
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

// Two quads drawn with pipeline state between them; the pixel at the centre and at one corner read back.
struct StateCase {
    const char* what;
    std::function<void(Context3D&)> between;  // after the first quad, before the second
    uint32_t centre, corner;                  // expected 0xAARRGGBB at (8, 8) and (56, 56)
    std::function<void(Context3D&)> before = [](Context3D&) {};
};

TEST_F(MesaContext3D, PipelineStateReachesTheFrame) {
    ASSERT_TRUE(m_context->ConfigureBackBuffer(kSide, kSide, 0, true, kScale));
    // Quad 0: red, z 0.2; quad 1: green at a quarter alpha, z 0.6. Both cover the whole target.
    const float quads[2][4] = {{1, 0, 0, 1}, {0, 1, 0, 0.25f}};
    const float depth[2] = {0.2f, 0.6f};
    const float corners[4][2] = {{-1, 1}, {1, 1}, {1, -1}, {-1, -1}};
    std::vector<double> numbers;
    for (int q = 0; q < 2; ++q)
        for (const auto& c : corners)
            for (double value : {double(c[0]), double(c[1]), double(depth[q]), double(quads[q][0]), double(quads[q][1]),
                                 double(quads[q][2]), double(quads[q][3])})
                numbers.push_back(value);
    Context3DVertexBuffer* vertices = VertexBuffer(8, 7);
    ASSERT_TRUE(vertices->UploadNumbers(numbers.data(), 0, 8));
    Context3DIndexBuffer* indices = IndexBuffer({0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7});
    Context3DProgram* program = Program("vertex\nmov op, va0\nmov v0, va1", "fragment\nmov oc, v0");
    const auto defaults = [](Context3D& c) {
        c.SetBlendFactors(kBlendOne, kBlendZero);
        c.SetDepthTest(true, kCompareAlways);
        c.SetColorMask(true, true, true, true);
        c.SetScissorRectangle(0, 0, 0, 0);
        c.SetCulling(kFaceNone);
        c.SetStencilReferenceValue(0, 255, 255);
        c.SetStencilActions(kFaceFrontAndBack, kCompareAlways, kStencilKeep, kStencilKeep, kStencilKeep);
    };
    const StateCase cases[] = {
        {"no state: the second quad", [](Context3D&) {}, 0x4000FF00u, 0x4000FF00u},
        {"alpha blending", [](Context3D& c) { c.SetBlendFactors(kBlendSourceAlpha, kBlendOneMinusSourceAlpha); },
         0xCFBF4000u, 0xCFBF4000u},
        {"blending that keeps the target", [](Context3D& c) { c.SetBlendFactors(kBlendZero, kBlendOne); }, 0xFFFF0000u,
         0xFFFF0000u},
        {"depth less keeps the nearer quad", [](Context3D& c) { c.SetDepthTest(true, kCompareLess); }, 0xFFFF0000u,
         0xFFFF0000u},
        {"depth greater takes the farther quad", [](Context3D& c) { c.SetDepthTest(true, kCompareGreater); },
         0x4000FF00u, 0x4000FF00u},
        {"only red and alpha written", [](Context3D& c) { c.SetColorMask(true, false, false, true); }, 0x40000000u,
         0x40000000u},
        {"scissor of the top-left quarter", [](Context3D& c) { c.SetScissorRectangle(0, 0, kSide / 2, kSide / 2); },
         0x4000FF00u, 0xFFFF0000u},
        {"both faces culled", [](Context3D& c) { c.SetCulling(kFaceFrontAndBack); }, 0xFFFF0000u, 0xFFFF0000u},
        {"stencil written by the first quad, required by the second",
         [](Context3D& c) {
             c.SetStencilActions(kFaceFrontAndBack, kCompareEqual, kStencilKeep, kStencilKeep, kStencilKeep);
         },
         0x4000FF00u, 0x4000FF00u,
         [](Context3D& c) {
             c.SetStencilReferenceValue(1, 255, 255);
             c.SetStencilActions(kFaceFrontAndBack, kCompareAlways, kStencilKeep, kStencilKeep, kStencilSet);
         }},
        {"stencil that the first quad did not write",
         [](Context3D& c) {
             c.SetStencilReferenceValue(2, 255, 255);
             c.SetStencilActions(kFaceFrontAndBack, kCompareEqual, kStencilKeep, kStencilKeep, kStencilKeep);
         },
         0xFFFF0000u, 0xFFFF0000u,
         [](Context3D& c) {
             c.SetStencilReferenceValue(1, 255, 255);
             c.SetStencilActions(kFaceFrontAndBack, kCompareAlways, kStencilKeep, kStencilKeep, kStencilSet);
         }},
    };
    ASSERT_TRUE(m_context->SetVertexBufferAt(0, vertices, 0, kVertexFloat3, nullptr));
    ASSERT_TRUE(m_context->SetVertexBufferAt(1, vertices, 3, kVertexFloat4, nullptr));
    m_context->SetProgram(program);
    PixelCanvas canvas(kSide, kSide);
    auto pixel = [&](int32_t x, int32_t y) {
        const uint8_t* p = canvas.At(x, y);
        return uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
    };
    auto near = [](uint32_t a, uint32_t b) {
        for (int shift = 0; shift < 32; shift += 8)
            if (std::abs(int(a >> shift & 255) - int(b >> shift & 255)) > 1) return false;
        return true;
    };
    for (const StateCase& c : cases) {
        defaults(*m_context);
        ASSERT_TRUE(m_context->Clear(0, kClearColor | kClearDepth | kClearStencil, false, 0, 0, 0, 0, 1));
        c.before(*m_context);
        ASSERT_TRUE(m_context->DrawTriangles(indices, 2, 0, false)) << c.what;
        c.between(*m_context);
        ASSERT_TRUE(m_context->DrawTriangles(indices, 2, 6, false)) << c.what;
        ASSERT_TRUE(m_context->PresentToBitmap(&canvas));
        // One pixel in the top-left quarter, one in the bottom-right one.
        EXPECT_TRUE(near(pixel(8, 8), c.centre)) << c.what << std::hex << " centre " << pixel(8, 8);
        EXPECT_TRUE(near(pixel(56, 56), c.corner)) << c.what << std::hex << " corner " << pixel(56, 56);
    }
    // One face culled removes a quad of one winding and keeps it with the other face.
    uint32_t seen[2];
    for (int i = 0; i < 2; ++i) {
        defaults(*m_context);
        ASSERT_TRUE(m_context->Clear(0, kClearColor | kClearDepth | kClearStencil, false, 0, 0, 0, 0, 1));
        m_context->SetCulling(i == 0 ? kFaceFront : kFaceBack);
        ASSERT_TRUE(m_context->DrawTriangles(indices, 2, 0, false));
        ASSERT_TRUE(m_context->PresentToBitmap(&canvas));
        seen[i] = pixel(8, 8);
    }
    EXPECT_NE(seen[0], seen[1]);
    EXPECT_TRUE((seen[0] == 0xFFFF0000u) != (seen[1] == 0xFFFF0000u));
    m_context->SetProgram(nullptr);
    for (Context3DResource* r : std::initializer_list<Context3DResource*>{program, vertices, indices}) r->Release();
}

// Every depth compare mode, stencil action and blend pair, each against its definition: the first quad
// (red, z 0.2) is drawn, then the second (green at a quarter alpha, z 0.6).
TEST_F(MesaContext3D, EveryCompareModeStencilActionAndBlendPair) {
    ASSERT_TRUE(m_context->ConfigureBackBuffer(kSide, kSide, 0, true, kScale));
    const double colours[2][4] = {{1, 0, 0, 1}, {0, 1, 0, 0.25}};
    const double depth[2] = {0.2, 0.6};
    const double corners[4][2] = {{-1, 1}, {1, 1}, {1, -1}, {-1, -1}};
    std::vector<double> numbers;
    for (int q = 0; q < 2; ++q)
        for (const auto& c : corners)
            for (double value : {c[0], c[1], depth[q], colours[q][0], colours[q][1], colours[q][2], colours[q][3]})
                numbers.push_back(value);
    Context3DVertexBuffer* vertices = VertexBuffer(8, 7);
    ASSERT_TRUE(vertices->UploadNumbers(numbers.data(), 0, 8));
    Context3DIndexBuffer* indices = IndexBuffer({0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7});
    Context3DProgram* program = Program("vertex\nmov op, va0\nmov v0, va1", "fragment\nmov oc, v0");
    ASSERT_TRUE(m_context->SetVertexBufferAt(0, vertices, 0, kVertexFloat3, nullptr));
    ASSERT_TRUE(m_context->SetVertexBufferAt(1, vertices, 3, kVertexFloat4, nullptr));
    m_context->SetProgram(program);
    PixelCanvas canvas(kSide, kSide);
    // Draws both quads with `between` applied after the first; the pixel (8, 8) as R, G, B, A in 0-1.
    auto frame = [&](const std::function<void()>& before, const std::function<void()>& between, uint8_t stencil) {
        m_context->SetBlendFactors(kBlendOne, kBlendZero);
        m_context->SetDepthTest(true, kCompareAlways);
        m_context->SetStencilReferenceValue(0, 255, 255);
        m_context->SetStencilActions(kFaceFrontAndBack, kCompareAlways, kStencilKeep, kStencilKeep, kStencilKeep);
        EXPECT_TRUE(m_context->Clear(stencil, kClearColor | kClearDepth | kClearStencil, false, 0, 0, 0, 0, 1));
        before();
        EXPECT_TRUE(m_context->DrawTriangles(indices, 2, 0, false));
        between();
        EXPECT_TRUE(m_context->DrawTriangles(indices, 2, 6, false));
        EXPECT_TRUE(m_context->PresentToBitmap(&canvas));
        const uint8_t* p = canvas.At(8, 8);
        return std::array<int, 4>{p[2], p[1], p[0], p[3]};
    };
    const bool secondWins[8] = {true, false, false, false, false, true, true, true};  // 0.6 against 0.2
    for (int mode = 0; mode < 8; ++mode) {
        const auto p = frame([] {}, [&] { m_context->SetDepthTest(false, mode); }, 0);
        EXPECT_EQ(p[1] > 128, secondWins[mode]) << "compare mode " << mode;
    }
    // The first quad applies the action to a stencil cleared to 5 (reference 9); the second quad needs
    // the value the action leaves.
    const int after[8] = {5, 0, 6, 4, 250, 6, 4, 9};
    for (int action = 0; action < 8; ++action) {
        for (int probe : {after[action], (after[action] + 1) & 255}) {
            const auto p = frame(
                [&] {
                    m_context->SetStencilReferenceValue(9, 255, 255);
                    m_context->SetStencilActions(kFaceFrontAndBack, kCompareAlways, kStencilKeep, kStencilKeep, action);
                },
                [&] {
                    m_context->SetStencilReferenceValue(uint8_t(probe), 255, 255);
                    m_context->SetStencilActions(kFaceFrontAndBack, kCompareEqual, kStencilKeep, kStencilKeep,
                                                 kStencilKeep);
                },
                5);
            EXPECT_EQ(p[1] > 128, probe == after[action]) << "stencil action " << action << " probe " << probe;
        }
    }
    // Every blend pair: the second quad's colour s over the first's d.
    const double src[4] = {0, 1, 0, 0.25}, dst[4] = {1, 0, 0, 1};
    auto factor = [&](int code, int k) {
        switch (code) {
        case kBlendZero: return 0.0;
        case kBlendOne: return 1.0;
        case kBlendSourceColor: return src[k];
        case kBlendSourceAlpha: return src[3];
        case kBlendOneMinusSourceAlpha: return 1 - src[3];
        case kBlendOneMinusSourceColor: return 1 - src[k];
        case kBlendDestinationColor: return dst[k];
        case kBlendDestinationAlpha: return dst[3];
        case kBlendOneMinusDestinationAlpha: return 1 - dst[3];
        default: return 1 - dst[k];
        }
    };
    for (int s = 0; s < 10; ++s)
        for (int d = 0; d < 10; ++d) {
            const auto p = frame([] {}, [&] { m_context->SetBlendFactors(s, d); }, 0);
            for (int k = 0; k < 4; ++k) {
                const double e = std::clamp(src[k] * factor(s, k) + dst[k] * factor(d, k), 0.0, 1.0);
                EXPECT_NEAR(p[k], Level(e), 1) << "blend " << s << ", " << d << " component " << k;
            }
        }
    m_context->SetProgram(nullptr);
    for (Context3DResource* r : std::initializer_list<Context3DResource*>{program, vertices, indices}) r->Release();
}

// A cube texture of six uniform faces, every level uploaded, sampled along each axis: the face of that
// axis (+x, -x, +y, -y, +z, -z in upload order).
TEST_F(MesaContext3D, ACubeTextureIsSampledByDirection) {
    ASSERT_TRUE(m_context->ConfigureBackBuffer(kSide, kSide, 0, false, kScale));
    const uint64_t bytes = Context3D::ComputeTextureMemory(4, 4, kFormatBgra, false) * 6;
    ASSERT_TRUE(m_context->ReserveResource(kResourceCubeTexture, bytes));
    Context3DCubeTexture* cube = m_context->CreateCubeTexture(4, kFormatBgra, false, 0);
    cube->SetAccountedBytes(bytes);
    cube->m_requestedFormat = kFormatBgra;
    const uint8_t faces[6][4] = {{0, 0, 255, 255},   {0, 255, 0, 255},   {255, 0, 0, 255},
                                 {0, 255, 255, 255}, {255, 0, 255, 255}, {255, 255, 0, 255}};
    for (int face = 0; face < 6; ++face)
        for (int level = 0; level < 3; ++level) {
            const int side = 4 >> level;
            std::vector<uint8_t> pixels(size_t(side) * size_t(side) * 4);
            for (size_t i = 0; i < pixels.size(); i += 4) std::memcpy(&pixels[i], faces[face], 4);
            cube->m_uploadFace = face;
            cube->m_uploadLevel = level;
            ASSERT_TRUE(cube->Upload(pixels.data(), side * 4, kFormatBgra, side, side, 0)) << face << " " << level;
        }
    ASSERT_TRUE(cube->IsComplete(false));
    Context3DProgram* program = Program("vertex\nmov op, va0\nmov v0, va1",
                                        "fragment\ntex ft0, v0, fs0 <cube,nearest,mipnone,clamp>\nmov oc, ft0");
    Context3DIndexBuffer* indices = IndexBuffer({0, 1, 2, 0, 2, 3});
    m_context->SetProgram(program);
    ASSERT_TRUE(m_context->SetTextureAt(0, cube, nullptr));
    const double axes[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    PixelCanvas canvas(kSide, kSide);
    for (int face = 0; face < 6; ++face) {
        const double corners[4][2] = {{-1, 1}, {1, 1}, {1, -1}, {-1, -1}};
        double numbers[28];
        for (int i = 0; i < 4; ++i) {
            const double row[7] = {corners[i][0], corners[i][1], 0.5, axes[face][0], axes[face][1], axes[face][2], 0};
            std::copy(row, row + 7, numbers + 7 * i);
        }
        Context3DVertexBuffer* vertices = VertexBuffer(4, 7);
        ASSERT_TRUE(vertices->UploadNumbers(numbers, 0, 4));
        ASSERT_TRUE(m_context->SetVertexBufferAt(0, vertices, 0, kVertexFloat3, nullptr));
        ASSERT_TRUE(m_context->SetVertexBufferAt(1, vertices, 3, kVertexFloat4, nullptr));
        ASSERT_TRUE(m_context->Clear(0, kClearColor, false, 0, 0, 0, 1, 1));
        ASSERT_TRUE(m_context->DrawTriangles(indices, 2, 0, false));
        ASSERT_TRUE(m_context->PresentToBitmap(&canvas));
        EXPECT_EQ(std::memcmp(canvas.At(32, 32), faces[face], 4), 0) << "face " << face;
        m_context->SetVertexBufferAt(0, nullptr, 0, 0, nullptr);
        m_context->SetVertexBufferAt(1, nullptr, 0, 0, nullptr);
        vertices->Release();
    }
    m_context->SetTextureAt(0, nullptr, nullptr);
    m_context->SetProgram(nullptr);
    for (Context3DResource* r : std::initializer_list<Context3DResource*>{program, cube, indices}) r->Release();
}

// A video texture samples nothing until a frame reached its surface (the unit keeps what it held),
// copies a stored frame once, and the draws copy the frames stored since.
TEST_F(MesaContext3D, AVideoTextureSamplesItsLatestFrame) {
    ASSERT_TRUE(m_context->ConfigureBackBuffer(kSide, kSide, 0, false, kScale));
    Context3DProgram* program = Program("vertex\nmov op, va0\nmov v0, va1",
                                        "fragment\ntex ft0, v0, fs0 <2d,nearest,mipnone,clamp>\nmov oc, ft0");
    Context3DIndexBuffer* indices = IndexBuffer({0, 1, 2, 0, 2, 3});
    const double numbers[16] = {-1, 1, 0, 0, 1, 1, 1, 0, 1, -1, 1, 1, -1, -1, 0, 1};
    Context3DVertexBuffer* vertices = VertexBuffer(4, 4);
    ASSERT_TRUE(vertices->UploadNumbers(numbers, 0, 4));
    ASSERT_TRUE(m_context->SetVertexBufferAt(0, vertices, 0, kVertexFloat2, nullptr));
    ASSERT_TRUE(m_context->SetVertexBufferAt(1, vertices, 2, kVertexFloat2, nullptr));
    m_context->SetProgram(program);
    PixelCanvas canvas(kSide, kSide);
    // B, G, R, A at the pixel nearest the frame's texel (x, y) of a 2 x 2 frame.
    const auto drawn = [&](int32_t x, int32_t y) {
        EXPECT_TRUE(m_context->Clear(0, kClearColor, false, 0, 0, 0, 1, 1));
        EXPECT_TRUE(m_context->DrawTriangles(indices, 2, 0, false));
        EXPECT_TRUE(m_context->PresentToBitmap(&canvas));
        const uint8_t* p = canvas.At(x * kSide / 2 + kSide / 4, y * kSide / 2 + kSide / 4);
        return uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
    };
    Context3DTexture* green = Texture(2, 2, kFormatBgra, false);
    green->m_uploadLevel = 0;
    const uint32_t greens[4] = {0xFF00FF00u, 0xFF00FF00u, 0xFF00FF00u, 0xFF00FF00u};
    ASSERT_TRUE(green->Upload(reinterpret_cast<const uint8_t*>(greens), 8, kFormatBgra, 2, 2, 0));
    ASSERT_TRUE(m_context->SetTextureAt(0, green, nullptr));
    EXPECT_EQ(drawn(0, 0), 0xFF00FF00u);

    ASSERT_TRUE(m_context->ReserveResource(kResourceVideoTexture, 1));
    Context3DVideoTexture* video = m_context->CreateVideoTexture();
    ASSERT_NE(video, nullptr);
    video->SetAccountedBytes(1);
    video->m_requestedFormat = kFormatBgra;
    bool updated = true;
    EXPECT_FALSE(video->IsValid());
    EXPECT_FALSE(video->UpdateFrame(updated));
    EXPECT_FALSE(updated);
    ASSERT_TRUE(video->AttachSurface());
    EXPECT_TRUE(video->IsValid());
    EXPECT_FALSE(video->HasFrame());
    ASSERT_TRUE(m_context->SetTextureAt(0, video, nullptr));
    EXPECT_EQ(drawn(0, 0), 0xFF00FF00u);

    const uint32_t first[4] = {0xFF0000FFu, 0xFFFF0000u, 0xFFFFFFFFu, 0xFF000000u};
    EXPECT_FALSE(video->SetCurrentFrame(2, 2, first, 3));
    ASSERT_TRUE(video->SetCurrentFrame(2, 2, first, 4));
    EXPECT_EQ(video->m_width, 2);
    EXPECT_TRUE(video->UpdateFrame(updated));
    EXPECT_TRUE(updated);
    EXPECT_TRUE(video->UpdateFrame(updated));
    EXPECT_FALSE(updated);
    EXPECT_TRUE(video->HasFrame());
    EXPECT_EQ(drawn(0, 0), first[0]);
    EXPECT_EQ(drawn(1, 0), first[1]);
    EXPECT_EQ(drawn(0, 1), first[2]);
    EXPECT_EQ(drawn(1, 1), first[3]);
    // A frame stored between two draws reaches the next one.
    const uint32_t second[4] = {0xFF808080u, 0xFF808080u, 0xFF808080u, 0xFF00FFFFu};
    ASSERT_TRUE(video->SetCurrentFrame(2, 2, second, 4));
    EXPECT_EQ(drawn(1, 1), second[3]);

    m_context->SetTextureAt(0, nullptr, nullptr);
    m_context->SetVertexBufferAt(0, nullptr, 0, 0, nullptr);
    m_context->SetVertexBufferAt(1, nullptr, 0, 0, nullptr);
    m_context->SetProgram(nullptr);
    for (Context3DResource* r : std::initializer_list<Context3DResource*>{program, green, video, indices, vertices})
        r->Release();
}

// A context whose buffer quirks a test chooses.
class QuirkyContext : public Context3DOpenGL {
public:
    using Context3DOpenGL::Context3DOpenGL;
    void Force(bool bufferObjects, bool shadows, bool rebind) {
        DriverQuirks q;
        q.useVertexBufferObjects = bufferObjects;
        q.keepBufferShadowCopies = shadows;
        q.rebindOnProgramChange = rebind;
        ApplyBufferQuirks(q);
    }
};

// Buffers in GL buffer objects, with shadow copies sent at the draw, and in client memory (also with
// the rebinding quirk): the same frame each time, and the shadow limits of 32767 and 16383 * 2 bytes.
TEST_F(MesaContext3D, BufferPlacementsDrawTheSameFrame) {
    const Vertex v[3] = {
        {-0.8f, 0.9f, 0.5f, {1, 0, 0, 1}}, {0.7f, 0.6f, 0.5f, {0, 1, 0, 1}}, {-0.2f, -0.85f, 0.5f, {0, 0, 1, 1}}};
    struct Mode {
        const char* what;
        bool bufferObjects, shadows, rebind;
    } modes[] = {{"buffer objects", true, false, false},
                 {"shadow copies", true, true, false},
                 {"client memory", false, false, false},
                 {"client memory, rebinding", false, false, true}};
    for (const Mode& mode : modes) {
        std::unique_ptr<QuirkyContext, Context3DDelete> owned(new QuirkyContext(m_gl.get(), -1));
        QuirkyContext& c = *owned;
        ASSERT_TRUE(c.Init());
        c.Force(mode.bufferObjects, mode.shadows, mode.rebind);
        ASSERT_TRUE(c.ConfigureBackBuffer(kSide, kSide, 0, false, kScale));
        c.ReserveResource(kResourceVertexBuffer, 3 * 7 * 4);
        c.ReserveResource(kResourceIndexBuffer, 6);
        auto* vertices = static_cast<VertexBufferOpenGL*>(c.CreateVertexBuffer(3, 7, 0));
        auto* indices = static_cast<IndexBufferOpenGL*>(c.CreateIndexBuffer(3, 0));
        EXPECT_EQ(vertices->Storage().isGLBuffer, mode.bufferObjects) << mode.what;
        EXPECT_EQ(vertices->Storage().clientData != nullptr, !mode.bufferObjects || mode.shadows) << mode.what;
        double numbers[21];
        for (int i = 0; i < 3; ++i) {
            const double row[7] = {v[i].x, v[i].y, v[i].z, v[i].a[0], v[i].a[1], v[i].a[2], v[i].a[3]};
            std::copy(row, row + 7, numbers + 7 * i);
        }
        ASSERT_TRUE(vertices->UploadNumbers(numbers + 7, 1, 2));
        if (mode.shadows) EXPECT_EQ(vertices->Storage().pendingBytes, 3u * 28) << "the end of the written range";
        ASSERT_TRUE(vertices->UploadNumbers(numbers, 0, 1));
        const uint16_t order[3] = {0, 1, 2};
        ASSERT_TRUE(indices->Upload(order, 0, 3));
        const std::vector<uint8_t> vp = AssemblePixasm("vertex\nmov op, va0\nmov v0, va1"),
                                   fp = AssemblePixasm("fragment\nmov oc, v0");
        Context3DProgram* program = c.CreateProgram();
        ASSERT_TRUE(program->UploadChecked(vp.data(), vp.size(), fp.data(), fp.size(), nullptr));
        c.SetVertexBufferAt(0, vertices, 0, kVertexFloat3, nullptr);
        c.SetVertexBufferAt(1, vertices, 3, kVertexFloat4, nullptr);
        c.SetProgram(program);
        ASSERT_TRUE(c.Clear(0, kClearColor, false, 0.25f, 0.5f, 0.75f, 1, 1));
        ASSERT_TRUE(c.DrawTriangles(indices, 1, 0, false));
        PixelCanvas canvas(kSide, kSide);
        ASSERT_TRUE(c.PresentToBitmap(&canvas));
        EXPECT_EQ(vertices->Storage().pendingBytes, 0u) << "the draw sent the shadow";
        for (auto [x, y] : {std::pair{20, 20}, std::pair{30, 25}, std::pair{24, 40}, std::pair{60, 60}}) {
            const Coverage cover = Cover(v, x, y, kSide, kSide);
            double expected[3] = {0.75, 0.5, 0.25};
            if (cover.inside)
                for (int k = 0; k < 3; ++k) {
                    expected[k] = 0;
                    for (int i = 0; i < 3; ++i) expected[k] += cover.w[i] * v[i].a[2 - k];
                }
            const uint8_t* p = canvas.At(x, y);
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(p[k], Level(expected[k]), 1) << mode.what << " pixel " << x << "," << y;
        }
        if (mode.shadows) {
            for (auto [count, kept] : {std::pair{1000, true}, std::pair{1024, false}}) {
                c.ReserveResource(kResourceVertexBuffer, uint64_t(count) * 32);
                Context3DVertexBuffer* b = c.CreateVertexBuffer(count, 8, 0);
                EXPECT_EQ(static_cast<VertexBufferOpenGL*>(b)->Storage().clientData != nullptr, kept) << count;
                b->Release();
            }
            for (auto [count, kept] : {std::pair{16383, true}, std::pair{16384, false}}) {
                c.ReserveResource(kResourceIndexBuffer, uint64_t(count) * 2);
                Context3DIndexBuffer* b = c.CreateIndexBuffer(count, 0);
                EXPECT_EQ(static_cast<IndexBufferOpenGL*>(b)->Storage().clientData != nullptr, kept) << count;
                b->Release();
            }
        }
        c.SetProgram(nullptr);
        for (Context3DResource* r : std::initializer_list<Context3DResource*>{program, vertices, indices}) r->Release();
    }
}

// Seventeen textures of distinct sizes cleared in one frame: the cache holds 16 surfaces and re-targets
// its last entry, and every texture keeps its own colour.
TEST_F(MesaContext3D, TheSwapBufferCachePastSixteenEntries) {
    ASSERT_TRUE(m_context->ConfigureBackBuffer(kSide, kSide, 0, false, kScale));
    std::vector<Context3DTexture*> textures;
    for (int i = 0; i < 17; ++i) {
        textures.push_back(Texture(8 + i, 8, kFormatBgra, true));
        ASSERT_TRUE(m_context->SetRenderToTexture(textures.back(), false, 0, 0, 0));
        ASSERT_TRUE(m_context->Clear(0, kClearColor, false, float(i) / 16.0f, 0.5f, 1.0f - float(i) / 16.0f, 1, 1));
    }
    m_context->SetRenderToTexture(nullptr, false, 0, 0, 0);
    m_context->Flush();
    EXPECT_EQ(m_context->Stage().CachedSurfaces(), 16);
    Stage3DGPULock lock(m_gl.get(), kGPUOwnerResource, nullptr, kGPULockUnconditional, nullptr);
    ASSERT_TRUE(lock.Ok());
    GLuint framebuffer = 0;
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    for (int i = 0; i < 17; ++i) {
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, GLHandleOf(textures[i])->mainName,
                               0);
        uint8_t bgra[4] = {};
        glReadPixels(3, 3, 1, 1, GL_BGRA, GL_UNSIGNED_BYTE, bgra);
        EXPECT_NEAR(bgra[2], Level(i / 16.0), 1) << "texture " << i;
        EXPECT_NEAR(bgra[0], Level(1 - i / 16.0), 1) << "texture " << i;
    }
    glDeleteFramebuffers(1, &framebuffer);
    m_context->Shadow().framebuffer = -1;
    for (Context3DTexture* t : textures) t->Release();
}

// Render surfaces: sample counts, a kept allocation, read-back into wider rows, attachment mistakes.
TEST_F(MesaContext3D, RenderSurfacesAllocateReconfigureAndReadBack) {
    Stage3DGPULock lock(m_gl.get(), kGPUOwnerResource, m_context.get(), kGPUOwnerDraw, m_context.get());
    ASSERT_TRUE(lock.Ok());
    GLint maxSamples = 0;
    glGetIntegerv(GL_MAX_SAMPLES, &maxSamples);
    ASSERT_GE(maxSamples, 4);
    std::unique_ptr<RenderSurfaceOpenGL> surface(static_cast<RenderSurfaceOpenGL*>(m_context->CreateRenderSurface(1)));
    ASSERT_TRUE(surface->Allocate(256, 192, 2, true, kFormatBgra, 0, true));
    EXPECT_EQ(surface->Samples(), std::min(maxSamples, 4)) << "2^antiAlias samples";
    EXPECT_FALSE(surface->IsSingleSampled());
    EXPECT_TRUE(surface->HasDepthStencil());
    ASSERT_TRUE(surface->Allocate(2048, 64, 2, false, kFormatBgra, 0, true));
    EXPECT_TRUE(surface->IsSingleSampled()) << "no multisampling from 2048 on";

    ASSERT_TRUE(surface->Allocate(800, 600, 0, false, kFormatBgra, 0, true));
    ASSERT_TRUE(surface->Reconfigure(640, 480, 0, false, kFormatBgra, true));
    int32_t w = 0, h = 0;
    surface->GetSize(w, h);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
    EXPECT_TRUE(surface->Matches(800, 600, 0, false, kFormatBgra, 0, nullptr, nullptr)) << "the allocation stays";
    ASSERT_TRUE(surface->Reconfigure(800, 600, 0, false, kFormatBgra, true));
    ASSERT_TRUE(surface->Activate());
    glClearColor(0.0f, 1.0f, 0.0f, 0.5f);
    glClear(GL_COLOR_BUFFER_BIT);
    std::vector<uint8_t> rows(1000 * 4 * 2, 7);
    surface->ReadPixels(rows.data(), 1000, 2, 4000, true);
    EXPECT_EQ(rows[4 * 799 + 1], 255) << "green";
    EXPECT_EQ(rows[4 * 799 + 3], 255) << "forced opaque";
    EXPECT_EQ(rows[4 * 800], 7) << "past the surface's width nothing is written";
    surface->ReadPixels(rows.data(), 1000, 1, 3000, false);  // rows shorter than the pixels: nothing
    EXPECT_EQ(rows[4 * 799 + 3], 255);

    // A second texture on attachment 0 without a resolve in between fails.
    Context3DTexture* a = Texture(16, 16, kFormatBgra, true);
    Context3DTexture* b = Texture(16, 16, kFormatBgra, true);
    ASSERT_TRUE(a->Realize() && b->Realize());
    std::unique_ptr<RenderSurfaceOpenGL> target(static_cast<RenderSurfaceOpenGL*>(m_context->CreateRenderSurface(0)));
    ASSERT_TRUE(target->Configure(16, 16, 0, false, kFormatBgra, 0, false));
    EXPECT_TRUE(target->BindTarget(a, 0));
    EXPECT_FALSE(target->BindTarget(b, 0));
    target->Resolve(a, 0);
    EXPECT_TRUE(target->BindTarget(b, 0));
    target->Resolve(b, 0);
    target.reset();
    surface.reset();
    a->Release();
    b->Release();
}

// Antialias level 4 against the triangle's coverage of a 4 x 4 grid of samples per pixel. llvmpipe gives
// at most four samples (the level asks for sixteen), which measures about 33 dB here: the bound is set
// for four samples, and the edge pixels must carry partial coverage.
TEST_F(MesaContext3D, AntialiasingApproachesTheBoxFilteredCoverage) {
    ASSERT_TRUE(m_context->ConfigureBackBuffer(kSide, kSide, 4, false, kScale));
    const Vertex v[3] = {
        {-0.83f, 0.91f, 0.5f, {1, 1, 1, 1}}, {0.77f, 0.23f, 0.5f, {1, 1, 1, 1}}, {-0.31f, -0.88f, 0.5f, {1, 1, 1, 1}}};
    Context3DProgram* program = Program("vertex\nmov op, va0\nmov v0, va1", "fragment\nmov oc, v0");
    Context3DVertexBuffer* vertices = Vertices(v);
    Context3DIndexBuffer* indices = Indices();
    ASSERT_TRUE(m_context->SetVertexBufferAt(0, vertices, 0, kVertexFloat3, nullptr));
    ASSERT_TRUE(m_context->SetVertexBufferAt(1, vertices, 3, kVertexFloat4, nullptr));
    m_context->SetProgram(program);
    ASSERT_TRUE(m_context->Clear(0, kClearColor, false, 0, 0, 0, 1, 1));
    ASSERT_TRUE(m_context->DrawTriangles(indices, 1, 0, false));
    PixelCanvas canvas(kSide, kSide);
    ASSERT_TRUE(m_context->PresentToBitmap(&canvas));
    double sx[3], sy[3];
    for (int i = 0; i < 3; ++i) {
        sx[i] = (double(v[i].x) + 1) * 0.5 * kSide;
        sy[i] = (1 - double(v[i].y)) * 0.5 * kSide;
    }
    auto inside = [&](double x, double y) {
        int sign = 0;
        for (int i = 0; i < 3; ++i) {
            const int j = (i + 1) % 3;
            const double e = (sx[j] - sx[i]) * (y - sy[i]) - (sy[j] - sy[i]) * (x - sx[i]);
            const int s = e > 0 ? 1 : -1;
            if (sign == 0) sign = s;
            if (s != sign) return false;
        }
        return true;
    };
    double squaredError = 0;
    for (int32_t y = 0; y < kSide; ++y)
        for (int32_t x = 0; x < kSide; ++x) {
            int covered = 0;
            for (int j = 0; j < 4; ++j)
                for (int i = 0; i < 4; ++i) covered += inside(x + (i + 0.5) / 4, y + (j + 0.5) / 4);
            const double expected = covered / 16.0 * 255.0, got = canvas.At(x, y)[1];
            squaredError += (got - expected) * (got - expected);
        }
    const double psnr = 10 * std::log10(255.0 * 255.0 / (squaredError / (kSide * kSide)));
    GLint samples = 0;
    {
        Stage3DGPULock lock(m_gl.get(), kGPUOwnerResource, nullptr, kGPULockUnconditional, nullptr);
        glGetIntegerv(GL_MAX_SAMPLES, &samples);
    }
    EXPECT_GE(psnr, samples >= 16 ? 40.0 : 30.0) << samples << " samples";
    int partial = 0;
    for (int32_t y = 0; y < kSide; ++y)
        for (int32_t x = 0; x < kSide; ++x) partial += canvas.At(x, y)[1] > 20 && canvas.At(x, y)[1] < 235;
    EXPECT_GT(partial, 40) << "edge pixels carry partial coverage";
    std::printf("antialias PSNR against 16 box-filtered samples: %.1f dB with %d samples\n", psnr, int(samples));
    m_context->SetProgram(nullptr);
    for (Context3DResource* r : std::initializer_list<Context3DResource*>{program, vertices, indices}) r->Release();
}

// An indirect constant read past either end of the array reads the nearest end register.
TEST_F(MesaContext3D, IndirectReadsPastTheArrayReadItsEnds) {
    ASSERT_TRUE(m_context->ConfigureBackBuffer(kSide, kSide, 0, false, kScale));
    Context3DProgram* program =
        Program("vertex\nmov vt0, va1\nmov op, va0\nmov v0, vc[vt0.x+0]", "fragment\nmov oc, v0");
    const double first[4] = {1, 0, 0, 1}, last[4] = {0.25, 0.5, 0.75, 1};
    ASSERT_TRUE(m_context->SetProgramConstantsFromVector(kProgramVertex, 0, first, 1, nullptr));
    ASSERT_TRUE(m_context->SetProgramConstantsFromVector(kProgramVertex, 249, last, 1, nullptr));
    Context3DIndexBuffer* indices = IndexBuffer({0, 1, 2, 0, 2, 3});
    m_context->SetProgram(program);
    PixelCanvas canvas(kSide, kSide);
    for (double index : {300.0, -5.0, 249.0, 0.0}) {
        const double corners[4][2] = {{-1, 1}, {1, 1}, {1, -1}, {-1, -1}};
        double numbers[4 * 7];
        for (int i = 0; i < 4; ++i) {
            const double row[7] = {corners[i][0], corners[i][1], 0.5, index, 0, 0, 0};
            std::copy(row, row + 7, numbers + 7 * i);
        }
        Context3DVertexBuffer* vertices = VertexBuffer(4, 7);
        ASSERT_TRUE(vertices->UploadNumbers(numbers, 0, 4));
        ASSERT_TRUE(m_context->SetVertexBufferAt(0, vertices, 0, kVertexFloat3, nullptr));
        ASSERT_TRUE(m_context->SetVertexBufferAt(1, vertices, 3, kVertexFloat4, nullptr));
        ASSERT_TRUE(m_context->Clear(0, kClearColor, false, 0, 0, 0, 1, 1));
        ASSERT_TRUE(m_context->DrawTriangles(indices, 2, 0, false));
        ASSERT_TRUE(m_context->PresentToBitmap(&canvas));
        const double* expected = index > 100 || index == 249.0 ? last : first;
        const uint8_t* p = canvas.At(20, 30);
        EXPECT_NEAR(p[2], Level(expected[0]), 1) << index;
        EXPECT_NEAR(p[1], Level(expected[1]), 1) << index;
        EXPECT_NEAR(p[0], Level(expected[2]), 1) << index;
        m_context->SetVertexBufferAt(0, nullptr, 0, 0, nullptr);
        m_context->SetVertexBufferAt(1, nullptr, 0, 0, nullptr);
        vertices->Release();
    }
    m_context->SetProgram(nullptr);
    program->Release();
    indices->Release();
}

// The render thread draws while the script thread rewrites the one vertex buffer before every draw: each
// of 2000 draws puts one quad of an 8 x 8 grid in its own colour, and the frame shows, in every cell,
// the colour of the last draw into it (a write that did not wait for the queued draws would show a later
// one).
TEST_F(MesaContext3D, UploadsBetweenQueuedDrawsWaitForThem) {
    ASSERT_TRUE(m_context->ConfigureBackBuffer(kSide, kSide, 0, false, kScale));
    Context3DProgram* program = Program("vertex\nmov op, va0\nmov v0, va1", "fragment\nmov oc, v0");
    Context3DVertexBuffer* vertices = VertexBuffer(4, 7);
    Context3DIndexBuffer* indices = IndexBuffer({0, 1, 2, 0, 2, 3});
    ASSERT_TRUE(m_context->SetVertexBufferAt(0, vertices, 0, kVertexFloat3, nullptr));
    ASSERT_TRUE(m_context->SetVertexBufferAt(1, vertices, 3, kVertexFloat4, nullptr));
    m_context->SetProgram(program);
    ASSERT_TRUE(m_context->Clear(0, kClearColor, false, 0, 0, 0, 1, 1));
    auto colour = [](int i) { return std::array<double, 3>{(i % 7) / 6.0, (i / 7 % 5) / 4.0, (i / 35 % 3) / 2.0}; };
    constexpr int kDraws = 2000, kCells = 64;
    for (int i = 0; i < kDraws; ++i) {
        const int cell = (i * 37) % kCells;
        const double x0 = -1 + (cell % 8) * 0.25, y0 = 1 - (cell / 8) * 0.25;
        const double corners[4][2] = {{x0, y0}, {x0 + 0.25, y0}, {x0 + 0.25, y0 - 0.25}, {x0, y0 - 0.25}};
        const auto c = colour(i);
        double numbers[28];
        for (int k = 0; k < 4; ++k) {
            const double row[7] = {corners[k][0], corners[k][1], 0.5, c[0], c[1], c[2], 1};
            std::copy(row, row + 7, numbers + 7 * k);
        }
        vertices->SyncForWrite();
        ASSERT_TRUE(vertices->UploadNumbers(numbers, 0, 4));
        ASSERT_TRUE(m_context->DrawTriangles(indices, 2, 0, false));
    }
    PixelCanvas canvas(kSide, kSide);
    ASSERT_TRUE(m_context->PresentToBitmap(&canvas));
    int last[kCells];
    for (int i = 0; i < kDraws; ++i) last[(i * 37) % kCells] = i;
    for (int cell = 0; cell < kCells; ++cell) {
        const auto c = colour(last[cell]);
        const uint8_t* p = canvas.At((cell % 8) * 8 + 4, (cell / 8) * 8 + 4);
        ASSERT_NEAR(p[2], Level(c[0]), 1) << "cell " << cell;
        ASSERT_NEAR(p[1], Level(c[1]), 1) << "cell " << cell;
        ASSERT_NEAR(p[0], Level(c[2]), 1) << "cell " << cell;
    }
    m_context->SetProgram(nullptr);
    for (Context3DResource* r : std::initializer_list<Context3DResource*>{program, vertices, indices}) r->Release();
}

// Baseline programs must also fit the smallest shader models: 98 arithmetic instructions pass the
// Pixasm limits of every profile but not the 96 slots of a constrained fragment shader.
TEST_F(MesaContext3D, ProgramsOfTheSmallestProfileKeepItsShaderLimits) {
    std::string fragment = "fragment\nmov ft0, v0\n";
    for (int i = 0; i < 97; ++i) fragment += "add ft0, ft0, fc0\n";
    fragment += "mov oc, ft0";
    const std::vector<uint8_t> v = AssemblePixasm("vertex\nmov op, va0\nmov v0, va1"), f = AssemblePixasm(fragment);
    struct Core : ShaderErrorCore {
        void ThrowShaderError(const ShaderErrorContext& error) override { ids.push_back(error.id); }
        std::vector<int32_t> ids;
    } core;
    std::unique_ptr<Context3DOpenGL, Context3DDelete> owned(new Context3DOpenGL(m_gl.get(), 0));
    Context3DOpenGL& constrained = *owned;
    ASSERT_TRUE(constrained.Init());
    Context3DProgram* small = constrained.CreateProgram();
    EXPECT_FALSE(small->UploadChecked(v.data(), v.size(), f.data(), f.size(), &core));
    EXPECT_EQ(core.ids, std::vector<int32_t>{3715});
    EXPECT_FALSE(small->IsValid());
    small->Release();

    Context3DProgram* large = m_context->CreateProgram();
    EXPECT_TRUE(large->UploadChecked(v.data(), v.size(), f.data(), f.size(), &core));
    EXPECT_TRUE(large->IsValid());
    const std::vector<uint8_t> again = AssemblePixasm("fragment\nmov oc, v0");
    EXPECT_TRUE(large->UploadChecked(v.data(), v.size(), again.data(), again.size(), &core)) << "a second upload";
    EXPECT_TRUE(large->IsValid());
    EXPECT_EQ(core.ids.size(), 1u);
    large->Release();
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
