// The GLSL written from token streams, compiled and run by Mesa's software renderer (llvmpipe):
// each program draws an 8 x 8 target whose texture coordinates vary across it, and every pixel
// equals an evaluation of the same tokens in double precision within 2 levels.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "ShaderTokenWriting.h"
#include "testpeers/mesacontext.h"

namespace {

using namespace shader_tokens;

constexpr int kSide = 8;
using Vec = std::array<double, 4>;

// The inputs every program sees: the interpolated coordinates, the vertex colour and the uniforms
// the test sets (c3 and up; c0-c2 are the programs' own definitions).
struct Inputs {
    Vec texCoord{};
    Vec color{0.2, 0.4, 0.6, 0.8};
    std::map<uint32_t, Vec> uniforms{{3, {0.25, 0.125, -0.5, 0.5}}};
};

// A direct evaluation of the instructions the programs use, in double precision.
class Evaluator {
public:
    explicit Evaluator(const Inputs& in) : m_in(in) { m_constants = in.uniforms; }

    Vec Run(const Tokens& body) {
        for (size_t i = 0; i < body.size();) {
            const uint32_t op = body[i] & 0xFFFF;
            const uint32_t operands = body[i] >> 24 & 0xF;
            const uint32_t* t = &body[i + 1];
            i += 1 + operands;
            if (op == kDef) {
                m_constants[t[0] & 0x7FF] = {Float(t[1]), Float(t[2]), Float(t[3]), Float(t[4])};
                continue;
            }
            Vec a = operands > 1 ? Source(t[1]) : Vec{}, b = operands > 2 ? Source(t[2]) : Vec{},
                c = operands > 3 ? Source(t[3]) : Vec{};
            Vec r{};
            for (int k = 0; k < 4; ++k) {
                switch (op) {
                case kMov: r[k] = a[k]; break;
                case kAdd: r[k] = a[k] + b[k]; break;
                case kSub: r[k] = a[k] - b[k]; break;
                case kMul: r[k] = a[k] * b[k]; break;
                case kMad: r[k] = a[k] * b[k] + c[k]; break;
                case kMin: r[k] = std::min(a[k], b[k]); break;
                case kMax: r[k] = std::max(a[k], b[k]); break;
                case kFrc: r[k] = a[k] - std::floor(a[k]); break;
                case kAbs: r[k] = std::fabs(a[k]); break;
                case kCmp: r[k] = a[k] >= 0 ? b[k] : c[k]; break;
                case kLrp: r[k] = a[k] * b[k] + (1 - a[k]) * c[k]; break;
                case kDp3: r[k] = a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; break;
                case kDp4: r[k] = a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3]; break;
                default: ADD_FAILURE() << "opcode " << op << " is not evaluated"; break;
                }
            }
            Write(t[0], r);
        }
        return m_out;
    }

private:
    static double Float(uint32_t bits) { return double(std::bit_cast<float>(bits)); }

    Vec Register(uint32_t token) {
        const uint32_t type = (token >> 28 & 7) | (token >> 11 & 3) << 3, n = token & 0x7FF;
        switch (type) {
        case kTemp: return m_temps[n];
        case kConst: return m_constants[n];
        case kTexCoord: return m_in.texCoord;
        case kInput: return m_in.color;
        default: ADD_FAILURE() << "register type " << type << " is not evaluated"; return {};
        }
    }
    Vec Source(uint32_t token) {
        const Vec value = Register(token);
        Vec s;
        for (int k = 0; k < 4; ++k) s[k] = value[token >> (16 + 2 * k) & 3];
        const uint32_t modifier = token >> 24 & 0xF;
        for (double& v : s) {
            if (modifier == 1) v = -v;
            if (modifier == 11) v = std::fabs(v);
            if (modifier == 12) v = -std::fabs(v);
        }
        return s;
    }
    void Write(uint32_t token, const Vec& value) {
        const uint32_t type = (token >> 28 & 7) | (token >> 11 & 3) << 3, mask = token >> 16 & 0xF;
        Vec& target = type == kColorOut ? m_out : m_temps[token & 0x7FF];
        for (int k = 0; k < 4; ++k) {
            if ((mask >> k & 1) == 0) continue;
            target[k] = (token >> 20 & kSaturate) != 0 ? std::clamp(value[k], 0.0, 1.0) : value[k];
        }
    }

    const Inputs& m_in;
    std::map<uint32_t, Vec> m_constants;
    Vec m_temps[8]{};
    Vec m_out{};
};

struct Program {
    const char* name;
    Tokens body;
};

std::vector<Program> Programs() {
    constexpr uint32_t kYXZW = 0xE1, kXXXY = 0x40, kWZYX = 0x1B;
    constexpr uint32_t kNegate = 1, kAbsolute = 11;
    return {
        {"swizzled mad", {Op(kDef, 5), D(kConst, 0), F(2),
                          F(-1),       F(0.5f),      F(1),  //
                          Op(kDef, 5), D(kConst, 1), F(0.1f),
                          F(0.9f),     F(0.25f),     F(0),  //
                          Op(kMad, 4), R(0),         S(kTexCoord, 0, kYXZW),
                          C(0),        C(1),  //
                          Op(kMov, 2), Out(),        Rs(0)}},
        {"dot products and the colour",
         {Op(kDef, 5),
          D(kConst, 0),
          F(0.5f),
          F(0.25f),
          F(0.125f),
          F(0.0625f),  //
          Op(kDp3, 3),
          R(0, kX),
          S(kTexCoord, 0),
          C(0),  //
          Op(kDp4, 3),
          R(0, kY),
          S(kTexCoord, 0),
          C(0, kWZYX),  //
          Op(kMul, 3),
          R(0, 0xC),
          S(kInput, 0),
          S(kTexCoord, 0, kXXXY),  //
          Op(kMov, 2),
          Out(),
          Rs(0)}},
        {"comparisons and blends",
         {Op(kDef, 5),
          D(kConst, 0),
          F(0.5f),
          F(0.3f),
          F(0.7f),
          F(0.5f),  //
          Op(kDef, 5),
          D(kConst, 1),
          F(1),
          F(0),
          F(0.5f),
          F(1),  //
          Op(kSub, 3),
          R(1),
          S(kTexCoord, 0),
          C(0),  //
          Op(kCmp, 4),
          R(2),
          Rs(1),
          S(kTexCoord, 0),
          S(kInput, 0),  //
          Op(kLrp, 4),
          R(3),
          S(kTexCoord, 0, 0x00),
          C(1),
          S(kInput, 0),  //
          Op(kMin, 3),
          R(4, kXY),
          Rs(2),
          Rs(3),  //
          Op(kMax, 3),
          R(4, 0xC),
          Rs(2),
          Rs(3),  //
          Op(kMov, 2),
          Out(),
          Rs(4)}},
        {"fractions and source modifiers",
         {Op(kDef, 5),
          D(kConst, 0),
          F(3.7f),
          F(5.3f),
          F(2),
          F(1),  //
          Op(kMul, 3),
          R(0),
          S(kTexCoord, 0),
          C(0),  //
          Op(kFrc, 2),
          R(1),
          Rs(0),  //
          Op(kAdd, 3),
          R(2),
          Rs(1, 0xE4, kNegate),
          S(kInput, 0),  //
          Op(kAbs, 2),
          R(3),
          Rs(2),  //
          Op(kAdd, 3),
          D(kTemp, 4, kAll, kSaturate),
          Rs(2, 0xE4, kAbsolute),
          Rs(1),  //
          Op(kMul, 3),
          Out(),
          Rs(3),
          Rs(4)}},
        {"a uniform the renderer sets", {Op(kAdd, 3), D(kColorOut, 0, kAll, kSaturate), S(kTexCoord, 0), C(3)}},
    };
}

// The program drawn over the whole target: coordinates (0, 0, 0.25, 1) to (1, 1, 0.25, 1) at the
// corners, the inputs' colour at every vertex. Rows as RGBA bytes, bottom row first.
std::vector<uint8_t> Draw(GLuint program, const Inputs& in) {
    glUseProgram(program);
    for (const auto& [n, v] : in.uniforms) {
        const GLint at = glGetUniformLocation(program, ("c" + std::to_string(n)).c_str());
        if (at >= 0) glUniform4f(at, float(v[0]), float(v[1]), float(v[2]), float(v[3]));
    }
    glViewport(0, 0, kSide, kSide);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    glColor4f(float(in.color[0]), float(in.color[1]), float(in.color[2]), float(in.color[3]));
    glBegin(GL_QUADS);
    const float corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (const auto& c : corners) {
        glTexCoord4f(c[0], c[1], 0.25f, 1);
        glVertex2f(c[0] * 2 - 1, c[1] * 2 - 1);
    }
    glEnd();
    std::vector<uint8_t> pixels(kSide * kSide * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, kSide, kSide, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glUseProgram(0);
    return pixels;
}

TEST(ShaderGlslMesa, GeneratedProgramsComputeWhatTheirTokensSay) {
#ifdef MESA_KEEPS_ITS_OWN
    __lsan::ScopedDisabler mesaAllocations;
#endif
    quenth::testpeers::MesaContext mesa;
    ASSERT_TRUE(mesa.current()) << "no EGL context on Mesa's software renderer (tools/install-deps)";
    GLuint framebuffer = 0, colour = 0;
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glGenRenderbuffers(1, &colour);
    glBindRenderbuffer(GL_RENDERBUFFER, colour);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, kSide, kSide);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
    ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
    for (const Program& p : Programs()) {
        SCOPED_TRACE(p.name);
        const std::string glsl = Generate(p.body);
        std::string log;
        const GLuint program = quenth::testpeers::BuildFragmentProgram(glsl, &log);
        ASSERT_NE(program, 0u) << glsl << log;
        Inputs in;
        const std::vector<uint8_t> pixels = Draw(program, in);
        for (int y = 0; y < kSide; ++y) {
            for (int x = 0; x < kSide; ++x) {
                in.texCoord = {(x + 0.5) / kSide, (y + 0.5) / kSide, 0.25, 1};
                const Vec expected = Evaluator(in).Run(p.body);
                for (int k = 0; k < 4; ++k) {
                    const int want = int(std::lround(std::clamp(expected[k], 0.0, 1.0) * 255));
                    const int got = pixels[size_t((y * kSide + x) * 4 + k)];
                    EXPECT_LE(std::abs(want - got), 2) << "pixel " << x << "," << y << " channel " << k << "\n" << glsl;
                }
            }
        }
        // The coordinates reach every program: the corners differ.
        EXPECT_NE(pixels[0], pixels[pixels.size() - 4]) << glsl;
        glDeleteProgram(program);
        if (HasFailure()) break;
    }
    glDeleteRenderbuffers(1, &colour);
    glDeleteFramebuffers(1, &framebuffer);
}

}  // namespace
