// The translated YUV to RGB shader compiled and linked by Mesa's software renderer (llvmpipe)
// over EGL without a display, in a compatibility-profile context.
#define GL_GLEXT_PROTOTYPES 1
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "testpeers/mesacontext.h"

#include "mediasdk/codec/shader/ShaderTokenStream.h"

using namespace mediasdk;

namespace {

constexpr uint32_t kParam = 0x80000000u;
uint32_t Op(uint32_t opcode, uint32_t operands) { return opcode | operands << 24; }
uint32_t Reg(uint32_t type, uint32_t n) { return kParam | (type & 7) << 28 | (type >> 3) << 11 | n; }
uint32_t D(uint32_t type, uint32_t n, uint32_t mask = 0xF) { return Reg(type, n) | mask << 16; }
uint32_t S(uint32_t type, uint32_t n, uint32_t swizzle = 0xE4) { return Reg(type, n) | swizzle << 16; }

std::string YuvShader(uint32_t target) {
    ShaderTokenStream s(0xFFFF0200u, 4);
    s.insertConstant(s.takeConstant(), 0.5f, -0.0625f, -0.5f, 1.0f);
    const uint32_t body[] = {
        Op(31, 2),    kParam,        D(3, 0, 0x3),  Op(31, 2),     kParam | 2u << 27, D(10, 0),     Op(66, 3),
        D(0, 0),      S(3, 0),       S(10, 0),      Op(2, 3),      D(0, 1),           S(0, 0),      S(2, 4, 0xAA),
        Op(2, 3),     D(0, 0, 0x1),  S(0, 0, 0x55), S(2, 3, 0xFF), Op(5, 3),          D(0, 2, 0x7), S(0, 1, 0xAA),
        S(2, 1),      Op(4, 4),      D(0, 2, 0x7),  S(0, 0, 0x00), S(2, 0),           S(0, 2),      Op(4, 4),
        D(0, 0, 0x7), S(0, 1, 0x00), S(2, 2),       S(0, 2),       Op(1, 2),          D(8, 0),      S(0, 0),
    };
    s.reserve(sizeof body / sizeof body[0]);
    for (uint32_t t : body) s.append(t);
    s.finish();
    ShaderText out;
    ShaderTokenTranslator::translate(s, out, target);
    return out.Data();
}

}  // namespace

TEST(ShaderTokenTranslatorMesa, YuvShaderCompilesAndLinksOnLlvmpipe) {
#ifdef MESA_KEEPS_ITS_OWN
    // Mesa keeps blocks of its own for the life of the process: not ours to report.
    __lsan::ScopedDisabler mesaAllocations;
#endif
    quenth::testpeers::MesaContext mesa;
    ASSERT_TRUE(mesa.current()) << "no EGL context on Mesa's software renderer (tools/install-deps)";
    for (const uint32_t target : {ShaderTokenTranslator::kTexture2D, 0x84F5u}) {
        const std::string glsl = YuvShader(target);
        std::string log;
        const GLuint program = quenth::testpeers::BuildFragmentProgram(glsl, &log);
        ASSERT_NE(program, 0u) << glsl << log;
        // The renderer sets the conversion's rows by these names.
        for (const char* name : {"c0", "c1", "c2", "c3", "s0"})
            EXPECT_GE(glGetUniformLocation(program, name), 0) << name;
        glDeleteProgram(program);
    }
}
