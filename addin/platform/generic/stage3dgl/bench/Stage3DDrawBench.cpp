// 1000 small draws per frame with a constant and the blend changing between draws, on llvmpipe: through
// Context3D (validated, with the render thread and synchronously) beside the same GL calls made directly.
// And a frame of a lit, textured, depth-tested cube drawn 50 times, on the software back-end beside
// the OpenGL back-end (both on llvmpipe here: the ratio is the software back-end's own cost).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "benchreport/RatioReporter.h"
#include "core/Bitmap3D/Context3DResource.h"
#include "core/Bitmap3D/testing/PixasmAssembler.h"
#include "platform/generic/stage3dgl/Context3DOpenGL.h"
#include "platform/generic/stage3dgl/Context3DSwift.h"
#include "platform/generic/stage3dgl/EGLStage3DGLContext.h"

namespace {

constexpr int kDraws = 1000;
constexpr int kSide = 64;
const float kScale[3] = {1, 1, 1};
// One small quad: position and colour.
const double kQuad[4][7] = {
    {-0.1, 0.1, 0, 1, 0, 0, 1}, {0.1, 0.1, 0, 0, 1, 0, 1}, {0.1, -0.1, 0, 0, 0, 1, 1}, {-0.1, -0.1, 0, 1, 1, 1, 1}};
const uint16_t kIndices[6] = {0, 1, 2, 0, 2, 3};

EGLStage3DGLContext* GL() {
    static EGLStage3DGLContext* gl = [] {
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        setenv("GALLIUM_DRIVER", "llvmpipe", 1);
        return EGLStage3DGLContext::Create();
    }();
    return gl;
}

void OursDraws(benchmark::State& state, bool synchronous) {
    if (!GL()) return state.SkipWithError("no EGL");
    Context3DOpenGL context(GL(), -1);
    if (!context.Init()) return state.SkipWithError("Init failed");
    context.ConfigureBackBuffer(kSide, kSide, 0, false, kScale);
    const std::vector<uint8_t> v = AssemblePixasm("vertex\nadd op, va0, vc0\nmov v0, va1"),
                               f = AssemblePixasm("fragment\nmul oc, v0, fc0");
    context.ReserveResource(kResourceVertexBuffer, 4 * 7 * 4);
    context.ReserveResource(kResourceIndexBuffer, 12);
    Context3DProgram* program = context.CreateProgram();
    Context3DVertexBuffer* vertices = context.CreateVertexBuffer(4, 7, 0);
    Context3DIndexBuffer* indices = context.CreateIndexBuffer(6, 0);
    if (!program->UploadChecked(v.data(), v.size(), f.data(), f.size(), nullptr) ||
        !vertices->UploadNumbers(&kQuad[0][0], 0, 4) || !indices->Upload(kIndices, 0, 6))
        return state.SkipWithError("upload failed");
    context.SetVertexBufferAt(0, vertices, 0, kVertexFloat3, nullptr);
    context.SetVertexBufferAt(1, vertices, 3, kVertexFloat4, nullptr);
    context.SetProgram(program);
    for (auto _ : state) {
        context.Clear(0, kClearColor, synchronous, 0, 0, 0, 1, 1);
        for (int i = 0; i < kDraws; ++i) {
            const double offset[4] = {(i % 17) * 0.05 - 0.4, (i % 13) * 0.05 - 0.3, 0, 0};
            const double tint[4] = {1, 0.5 + (i & 1) * 0.5, 1, 1};
            context.SetProgramConstantsFromVector(kProgramVertex, 0, offset, 1, nullptr);
            context.SetProgramConstantsFromVector(kProgramFragment, 0, tint, 1, nullptr);
            context.SetBlendFactors(i & 1 ? kBlendSourceAlpha : kBlendOne,
                                    i & 1 ? kBlendOneMinusSourceAlpha : kBlendZero);
            context.DrawTriangles(indices, 2, 0, synchronous);
        }
        context.Flush();
        Stage3DGPULock lock(GL(), kGPUOwnerResource, nullptr, kGPULockUnconditional, nullptr);
        glFinish();
    }
    context.SetProgram(nullptr);
    program->Release();
    vertices->Release();
    indices->Release();
}

GLuint Shader(GLenum type, const char* text) {
    GLuint s = glCreateShader(type);
    glShaderSource(s, 1, &text, nullptr);
    glCompileShader(s);
    return s;
}

// The calls a hand-written GL renderer makes for the same frame: a framebuffer object, one program, one
// vertex and one index buffer, two uniforms and the blend per draw.
void PeerDraws(benchmark::State& state, bool) {
    if (!GL()) return state.SkipWithError("no EGL");
    Stage3DGPULock lock(GL(), kGPUOwnerResource, nullptr, kGPULockUnconditional, nullptr);
    GLuint texture = 0, framebuffer = 0, buffers[2] = {};
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kSide, kSide, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    glViewport(0, 0, kSide, kSide);
    const GLuint program = glCreateProgram();
    glAttachShader(program,
                   Shader(GL_VERTEX_SHADER, "attribute vec4 a0; attribute vec4 a1; uniform vec4 vc0; "
                                            "varying vec4 v0; void main() { v0 = a1; gl_Position = a0 + vc0; }"));
    glAttachShader(program, Shader(GL_FRAGMENT_SHADER,
                                   "varying vec4 v0; uniform vec4 fc0; void main() { gl_FragColor = v0 * fc0; }"));
    glBindAttribLocation(program, 0, "a0");
    glBindAttribLocation(program, 1, "a1");
    glLinkProgram(program);
    glUseProgram(program);
    const GLint vc0 = glGetUniformLocation(program, "vc0"), fc0 = glGetUniformLocation(program, "fc0");
    std::vector<float> quad;
    for (const auto& row : kQuad)
        for (double value : row) quad.push_back(float(value));
    glGenBuffers(2, buffers);
    glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(quad.size() * 4), quad.data(), GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof kIndices, kIndices, GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 28, nullptr);
    glVertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, 28, reinterpret_cast<const void*>(12));
    for (auto _ : state) {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        for (int i = 0; i < kDraws; ++i) {
            glUniform4f(vc0, float((i % 17) * 0.05 - 0.4), float((i % 13) * 0.05 - 0.3), 0, 0);
            glUniform4f(fc0, 1, 0.5f + float(i & 1) * 0.5f, 1, 1);
            if (i & 1) {
                glEnable(GL_BLEND);
                glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            } else {
                glDisable(GL_BLEND);
            }
            glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, nullptr);
        }
        glFinish();
    }
    glDeleteBuffers(2, buffers);
    glDeleteProgram(program);
    glDeleteFramebuffers(1, &framebuffer);
    glDeleteTextures(1, &texture);
}

// The cube: 24 vertices (position, normal, texture coordinate), 36 indices.
struct Cube {
    std::vector<double> vertices;
    std::vector<uint16_t> indices;
};

Cube MakeCube() {
    Cube cube;
    const int axes[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    for (int f = 0; f < 6; ++f) {
        const int n[3] = {axes[f][0], axes[f][1], axes[f][2]};
        const int u[3] = {n[1] != 0 ? 1 : 0, n[1] == 0 ? 1 : 0, 0},
                  v[3] = {n[1] * u[2] - n[2] * u[1], n[2] * u[0] - n[0] * u[2], n[0] * u[1] - n[1] * u[0]};
        for (int c = 0; c < 4; ++c) {
            const double su = c == 1 || c == 2 ? 1 : -1, sv = c >= 2 ? 1 : -1;
            for (int k = 0; k < 3; ++k) cube.vertices.push_back(0.5 * (n[k] + su * u[k] + sv * v[k]));
            for (int k = 0; k < 3; ++k) cube.vertices.push_back(n[k]);
            cube.vertices.push_back((su + 1) / 2);
            cube.vertices.push_back((sv + 1) / 2);
        }
        const uint16_t b = uint16_t(4 * f);
        for (uint16_t i : {0, 1, 2, 0, 2, 3}) cube.indices.push_back(uint16_t(b + i));
    }
    return cube;
}

void CubeFrame(benchmark::State& state, bool software) {
    constexpr int kCubes = 50, kBack = 256;
    if (!GL()) return state.SkipWithError("no EGL");
    std::unique_ptr<Context3D, Context3DDelete> made(software ? NewContext3DSwift(1, 1) : new Context3DOpenGL(GL(), 1));
    Context3D* context = made.get();
    if (context == nullptr || !context->Init()) return state.SkipWithError("Init failed");
    context->ConfigureBackBuffer(kBack, kBack, 0, true, kScale);
    const Cube cube = MakeCube();
    // A rotation and projection, a directional light's direction and the ambient level.
    const std::vector<uint8_t> v = AssemblePixasm("vertex\nm44 op, va0, vc0\nmov vt0, va1\nm33 vt0.xyz, va1, vc4\n"
                                                  "mov v0, vt0\nmov v1, va2"),
                               f = AssemblePixasm("fragment\nnrm ft0.xyz, v0\ndp3 ft1.x, ft0.xyz, fc0.xyz\n"
                                                  "max ft1.x, ft1.x, fc0.w\n"
                                                  "tex ft2, v1, fs0 <2d,linear,miplinear,repeat>\n"
                                                  "mul oc, ft2, ft1.xxxx");
    context->ReserveResource(kResourceVertexBuffer, cube.vertices.size() * 4);
    context->ReserveResource(kResourceIndexBuffer, cube.indices.size() * 2);
    context->ReserveResource(kResourceTexture, Context3D::ComputeTextureMemory(64, 64, kFormatBgra, false));
    Context3DProgram* program = context->CreateProgram();
    Context3DVertexBuffer* vertices = context->CreateVertexBuffer(24, 8, 0);
    Context3DIndexBuffer* indices = context->CreateIndexBuffer(36, 0);
    Context3DTexture* texture = context->CreateTexture(64, 64, kFormatBgra, false, 0);
    texture->m_requestedFormat = kFormatBgra;
    for (int level = 0, side = 64; side >= 1; ++level, side /= 2) {
        std::vector<uint32_t> texels(size_t(side) * size_t(side));
        for (size_t i = 0; i < texels.size(); ++i) texels[i] = ((i / side + i % side) & 4) ? 0xFFE0A040u : 0xFF3060C0u;
        texture->m_uploadLevel = level;
        if (!texture->Upload(reinterpret_cast<const uint8_t*>(texels.data()), side * 4, kFormatBgra, side, side, 0))
            return state.SkipWithError("texture upload failed");
    }
    if (!program->UploadChecked(v.data(), v.size(), f.data(), f.size(), nullptr) ||
        !vertices->UploadNumbers(cube.vertices.data(), 0, 24) || !indices->Upload(cube.indices.data(), 0, 36))
        return state.SkipWithError("upload failed");
    context->SetVertexBufferAt(0, vertices, 0, kVertexFloat3, nullptr);
    context->SetVertexBufferAt(1, vertices, 3, kVertexFloat3, nullptr);
    context->SetVertexBufferAt(2, vertices, 6, kVertexFloat2, nullptr);
    context->SetProgram(program);
    context->SetTextureAt(0, texture, nullptr);
    context->SetDepthTest(true, kCompareLess);
    context->SetCulling(kFaceBack);
    const double light[4] = {0.48, 0.6, 0.64, 0.2};
    context->SetProgramConstantsFromVector(kProgramFragment, 0, light, 1, nullptr);
    int frame = 0;
    for (auto _ : state) {
        context->Clear(0, kClearColor | kClearDepth, false, 0.1f, 0.1f, 0.1f, 1, 1);
        for (int i = 0; i < kCubes; ++i) {
            const double a = 0.05 * (frame + i), c = std::cos(a), s = std::sin(a), k = 0.6;
            // Rows of the matrix: a turn about y, scaled, moved across the frame, depth within [0, 1].
            const double matrix[28] = {k * c,
                                       0,
                                       k * s,
                                       (i % 7) * 0.25 - 0.75,
                                       0,
                                       k,
                                       0,
                                       (i / 7) * 0.25 - 0.75,
                                       -k * s * 0.4,
                                       0,
                                       k * c * 0.4,
                                       0.5,
                                       0,
                                       0,
                                       0,
                                       1,
                                       c,
                                       0,
                                       s,
                                       0,
                                       0,
                                       1,
                                       0,
                                       0,
                                       -s,
                                       0,
                                       c,
                                       0};
            context->SetProgramConstantsFromVector(kProgramVertex, 0, matrix, 7, nullptr);
            context->DrawTriangles(indices, 12, 0, false);
        }
        context->Flush();
        // Both back-ends draw through a GL context: the frame ends when its GL work has.
        Stage3DGPULock lock(static_cast<Context3DOpenGL*>(context)->GLContext(), kGPUOwnerResource, nullptr,
                            kGPULockUnconditional, nullptr);
        glFinish();
        ++frame;
    }
    context->SetTextureAt(0, nullptr, nullptr);
    context->SetProgram(nullptr);
    program->Release();
    vertices->Release();
    indices->Release();
    texture->Release();
}

}  // namespace

BENCHMARK_CAPTURE(OursDraws, Threaded1k, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OursDraws, Synchronous1k, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PeerDraws, Threaded1k, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PeerDraws, Synchronous1k, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(CubeFrame, Software, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(CubeFrame, OpenGL, false)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchreport::CRatioReporter reporter;
    if (!benchreport::runBenchmarks(argc, argv, reporter, benchreport::kInterleavedRepetitions)) return 1;
    benchreport::printOursBesidePeer(reporter, "ms per frame of 1000 draws", 1e3, "direct GL");
    const double software = reporter.medianRealSeconds("CubeFrame/Software"),
                 opengl = reporter.medianRealSeconds("CubeFrame/OpenGL");
    if (software > 0 && opengl > 0)
        std::printf("\n%-40s %10.3f ms  OpenGL back-end %10.3f ms  ratio %.2f\n", "cube frame, software back-end",
                    software * 1e3, opengl * 1e3, software / opengl);
    return 0;
}
