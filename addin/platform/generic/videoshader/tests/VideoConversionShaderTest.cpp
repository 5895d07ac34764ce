// The frame conversion programs: their token layout for the stated cases, and every format's
// program, translated to GLSL, accepted by the reference compiler (glslangValidator) and
// compiled and linked by Mesa's llvmpipe, for 2D and rectangle planes.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "core/ShaderCode/ShaderCode.h"
#include "core/ShaderCode/ShaderTokenCodes.h"
#include "platform/generic/videoshader/VideoConversionShader.h"
#include "testpeers/mesacontext.h"

namespace {

using namespace ShaderTokenCodes;

constexpr const char* kValidator = "/usr/bin/glslangValidator";
constexpr uint32_t kRectangle = 0x84F5;
constexpr uint32_t kTexture2D = 0x0DE1;

std::string Glsl(int32_t format, bool rectangle) {
    ShaderCode code(kVideoShaderCompositorVersion, kVideoShaderFirstConstant);
    BuildVideoConversionShader(&code, format, rectangle, 0x24 /* luma x, U y, V z */, false);
    // The caller's end: r0 into the colour output.
    code.Append(kMov | 2u << 24);
    code.Append(0x80000000u | (kColorOut & 7) << 28 | (kColorOut >> 3) << 11 | 0x000F0000u);
    code.Append(0x80000000u | 0x00E40000u);
    code.End();
    ShaderText text;
    code.GenerateGLSL(text, rectangle ? kRectangle : kTexture2D);
    return std::string(text.Data(), static_cast<size_t>(text.Length()));
}

uint32_t Opcode(uint32_t token) { return token & 0xFFFF; }

TEST(VideoConversionShaderTest, TokenLayoutOfTheStatedCases) {
    ShaderCode plain(kVideoShaderCompositorVersion, kVideoShaderFirstConstant);
    BuildVideoConversionShader(&plain, 0, false, 0, false);
    ASSERT_EQ(plain.Count(), 11) << "version, two declarations and one sample";
    EXPECT_EQ(Opcode(plain.Tokens()[1]), kDcl);
    EXPECT_EQ(Opcode(plain.Tokens()[4]), kDcl);
    EXPECT_EQ(Opcode(plain.Tokens()[7]), kTex);

    // Format 5: the helper constant first, then alpha forced to 1 and red and blue exchanged.
    ShaderCode five(kVideoShaderCompositorVersion, kVideoShaderFirstConstant);
    BuildVideoConversionShader(&five, 5, false, 0, false);
    EXPECT_EQ(Opcode(five.Tokens()[1]), kDef);
    EXPECT_EQ(five.Tokens()[2] & 0x7FF, 13u);
    const int64_t n = five.Count();
    EXPECT_EQ(Opcode(five.Tokens()[n - 3]), kMov);
    EXPECT_EQ(five.Tokens()[n - 1] >> 16 & 0xFF, 0xC6u) << "zyxw";
    EXPECT_EQ(Opcode(five.Tokens()[n - 6]), kMov) << "alpha from c13.w";

    // Rectangle planes: chroma is sampled at half the coordinates, luma never.
    const std::string rect = Glsl(8, true);
    EXPECT_NE(rect.find("sampler2DRect"), std::string::npos);
    EXPECT_NE(rect.find("r2 = c13.rrrr * gl_TexCoord[0];"), std::string::npos) << rect;
    EXPECT_EQ(Glsl(8, false).find("c13.rrrr"), std::string::npos);
    // Both chroma planes are read at the halved coordinates (U first: V's sample takes r2).
    EXPECT_NE(rect.find("r1 = texture2DRect(s1, (r2).xy);\nr2 = texture2DRect(s2, (r2).xy);"), std::string::npos)
        << rect;
    // Format 10 samples four planes and takes alpha from the fourth.
    EXPECT_NE(Glsl(10, false).find("s3"), std::string::npos);
}

bool Validates(const std::string& glsl, const std::string& name, std::string& messages) {
    const std::string path = ::testing::TempDir() + "/video_" + name + "_" + std::to_string(getpid()) + ".frag";
    std::ofstream(path) << glsl;
    FILE* pipe = popen((std::string(kValidator) + " -d " + path + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return false;
    char buffer[512];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) messages.append(buffer, got);
    const int status = pclose(pipe);
    std::remove(path.c_str());
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 && messages.find("ERROR") == std::string::npos;
}

TEST(VideoConversionShaderTest, EveryProgramCompilesWithTheReferenceCompilerAndOnLlvmpipe) {
    ASSERT_EQ(access(kValidator, X_OK), 0) << "glslangValidator (glslang-tools) is not installed";
#ifdef MESA_KEEPS_ITS_OWN
    __lsan::ScopedDisabler mesaKeepsItsOwn;
#endif
    quenth::testpeers::MesaContext mesa;
    ASSERT_TRUE(mesa.current());
    for (int32_t format = 0; format <= 16; ++format) {
        for (const bool rectangle : {false, true}) {
            const std::string name = std::to_string(format) + (rectangle ? "r" : "");
            const std::string glsl = Glsl(format, rectangle);
            std::string messages;
            EXPECT_TRUE(Validates(glsl, name, messages)) << name << ":\n" << glsl << "\n" << messages;
            std::string log;
            const GLuint program = quenth::testpeers::BuildFragmentProgram(glsl, &log);
            EXPECT_NE(program, 0u) << name << ":\n" << glsl << "\n" << log;
            if (program != 0) glDeleteProgram(program);
        }
    }
}

}  // namespace
