#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "ShaderTokenWriting.h"

namespace {

constexpr const char* kValidator = "/usr/bin/glslangValidator";

using namespace shader_tokens;

// The statements of main alone.
std::string Body(const std::string& glsl) {
    const size_t start = glsl.find("void main(void)\n{\n");
    const size_t end = glsl.rfind("}\n");
    if (start == std::string::npos || end == std::string::npos) return "<no main>";
    return glsl.substr(start + 18, end - start - 18);
}

TEST(ShaderGlsl, StatementsOfTheStatedCases) {
    // A move of a register onto itself is no statement; reading another component is.
    EXPECT_EQ(Body(Generate({Op(kMov, 2), R(0), Rs(0)})), "");
    EXPECT_EQ(Body(Generate({Op(kMov, 2), R(0, kX), Rs(0, 0x55)})), "r0.r = r0.g;\n");
    // A saturate changes the move into a statement.
    EXPECT_EQ(Body(Generate({Op(kMov, 2), D(kTemp, 0, kAll, kSaturate), Rs(0)})),
              "r0 = clamp(r0, vec4(0.0,0.0,0.0,0.0), vec4(1.0,1.0,1.0,1.0));\n");

    EXPECT_EQ(Generate({Op(kAdd, 3), D(kTemp, 1, kXY, kSaturate), Rs(2), C(3)}),
              " vec4 r1;\nuniform  vec4 c3;\nvoid main(void)\n{\n"
              "r1.rg = clamp(r2.rg + c3.rg, vec2(0.0,0.0), vec2(1.0,1.0));\n}\n");

    const std::string fetch = Generate({Op(kAdd, 3), R(0), Rs(1), S(kColorOut, 0)});
    EXPECT_EQ(fetch, " vec4 r0;\n#extension GL_NV_shader_framebuffer_fetch : enable\nvoid main(void)\n{\n"
                     "r0 = r1 + gl_LastFragColor;\n}\n");

    const std::string rect =
        Generate(Join({Sampler(0, 2), {Op(kTex, 3), R(0), S(kTexCoord, 0), S(kSampler, 0)}}), kShaderTextureRectangle);
    EXPECT_NE(rect.find("uniform sampler2DRect s0;\n"), std::string::npos) << rect;
    EXPECT_EQ(Body(rect), "r0 = texture2DRect(s0, gl_TexCoord[0].xy);\n");

    EXPECT_EQ(Generate({Op(kDef, 5), D(kConst, 4), F(1), F(0.5f), F(0), F(-2)}),
              "const  vec4 c4 = vec4 (1.0, 0.5, 0.0, -2.0);\nvoid main(void)\n{\n}\n");
}

TEST(ShaderGlsl, SourcesFollowTheWrittenComponents) {
    struct Case {
        Tokens body;
        const char* statement;
    } cases[] = {
        // The fields of the written components, not the first ones.
        {{Op(kMov, 2), R(0, 0xC), Rs(1)}, "r0.ba = r1.ba;\n"},
        {{Op(kMul, 3), R(0, kY), Rs(1, 0x1B), Rs(2)}, "r0.g = r2.g * r1.b;\n"},
        // A scalar result is widened to the written components.
        {{Op(kDp3, 3), R(0, kXY), Rs(1), Rs(2)}, "r0.rg = vec2(dot(r1.rgb, r2.rgb));\n"},
        {{Op(kDp4, 3), R(0, kX), Rs(1), Rs(2)}, "r0.r = dot(r1, r2);\n"},
        // Shifts, partial precision and the source modifiers.
        {{Op(kAdd, 3), D(kTemp, 0, kAll, 0, 1), Rs(1), Rs(2, 0xE4, 1)}, "r0 = (r1 + -(r2))*2.0;\n"},
        {{Op(kMov, 2), D(kTemp, 0, kAll, kPartial, 15), Rs(1, 0xE4, 11)}, "r0 = ((abs(r1))/2.0);\n"},
        {{Op(kMov, 2), R(0, kX), Rs(1, 0xE4, 10)}, "r0.r = (r1.r / r1.a);\n"},
        // The replicated and the component-wise compare.
        {{Op(kCmp, 4), R(0, kXY), Rs(1, 0xAA), Rs(2), Rs(3)}, "r0.rg = (r1.b >= 0.0) ? r2.rg : r3.rg;\n"},
        {{Op(kCmp, 4), R(0, kXY), Rs(1), Rs(2), Rs(3)},
         "{ float a, b, c, d;\na = (r1.r >= 0.0) ? r2.r : r3.r;\nb = (r1.g >= 0.0) ? r2.g : r3.g;\n"
         "r0.rg = vec2(a, b); }\n"},
        // Matrix products as one dot product per constant row.
        {{Op(kM3x2, 3), R(0, kXY), Rs(1), C(4)}, "r0.rg = vec2(dot(r1.rgb, c4.rgb), dot(r1.rgb, c5.rgb));\n"},
        {{Op(kSincos, 2), R(0, kXY), Rs(1, 0x00)}, "r0.r = cos(r1.r);\nr0.g = sin(r1.r);\n"},
        {{Op(kTexkill, 1), R(0, kXYZ)}, "if (any(lessThan(r0.rgb, vec3(0.0)))) discard;\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(Body(Generate(c.body)), c.statement);
}

TEST(ShaderGlsl, WalkStaysInsideTheStream) {
    // Fewer than 3 tokens: nothing at all.
    ShaderText none;
    const uint32_t two[2] = {kPixelShader3, kShaderTokenEnd};
    ShaderCode::GenerateGLSL(two, 2, none, 0);
    EXPECT_EQ(none.Length(), 0);
    // A comment is skipped with its tokens; an instruction running past the end is dropped.
    EXPECT_EQ(Body(Generate({0x0002FFFE, Op(kMov, 2), R(0), Op(kMov, 2), R(1), Rs(2)})), "r1 = r2;\n");
    EXPECT_EQ(Body(Generate({Op(kMov, 2), R(1), Rs(2), Op(kAdd, 3), R(0), Rs(1)})), "r1 = r2;\n");
    // A stream built with the container, the last token end or not.
    ShaderCode code(kPixelShader3, 0);
    for (uint32_t t : {Op(kMov, 2), Out(), Rs(3)}) code.Append(t);
    ShaderText open;
    code.GenerateGLSL(open, 0);
    code.End();
    ShaderText ended;
    code.GenerateGLSL(ended, 0);
    EXPECT_STREQ(open.Data(), ended.Data());
    EXPECT_EQ(Body(ended.Data()), "gl_FragColor = r3;\n");
}

// Programs that together reach every instruction and register kind the generator writes.
struct Program {
    const char* name;
    Tokens body;
    uint32_t target = 0x0DE1;
};

std::vector<Program> Programs() {
    const Tokens tex2d = Join({Sampler(0, 2), {Op(kTex, 3), R(0), S(kTexCoord, 0), S(kSampler, 0)}});
    std::vector<Program> programs = {
        {"unary", Join({tex2d,
                        {Op(kRcp, 2),
                         R(1, kX),
                         Rs(0, 0xFF),
                         Op(kRsq, 2),
                         R(1, kY),
                         Rs(0),
                         Op(kExp, 2),
                         R(2),
                         Rs(0),
                         Op(kLog, 2),
                         R(3, kXY),
                         Rs(0, 0x00),
                         Op(kFrc, 2),
                         R(4),
                         Rs(0),
                         Op(kAbs, 2),
                         R(5),
                         Rs(0, 0xE4, 1),
                         Op(kDsx, 2),
                         R(6),
                         Rs(0),
                         Op(kDsy, 2),
                         R(7),
                         Rs(0),
                         Op(kNrm, 2),
                         R(8, kXYZ),
                         Rs(0),
                         Op(kMov, 2),
                         D(kTemp, 9, kAll, kSaturate, 2),
                         S(kInput, 0),
                         Op(kMov, 2),
                         Out(),
                         Rs(9)}})},
        {"binary", Join({{Op(kDef, 5), D(kConst, 0), F(1), F(0.25f), F(-3), F(1e20f)},
                         tex2d,
                         {Op(kAdd, 3),    R(1),
                          Rs(0),          C(0),
                          Op(kSub, 3),    R(2, kXY),
                          Rs(0),          C(1),
                          Op(kMul, 3),    R(3),
                          Rs(1),          Rs(2, 0x1B),
                          Op(kMin, 3),    R(4),
                          Rs(0),          C(2),
                          Op(kMax, 3),    R(5, kX),
                          Rs(0),          Rs(1),
                          Op(kPow, 3),    R(6, kY),
                          Rs(0),          Rs(1, 0xAA),
                          Op(kCrs, 3),    R(7, kXYZ),
                          Rs(0),          Rs(1),
                          Op(kDp3, 3),    R(8, kXY),
                          Rs(0),          C(0),
                          Op(kDp4, 3),    R(8, 0xC),
                          Rs(1),          Rs(2),
                          Op(kMad, 4),    D(kTemp, 9, kAll, 0, 9),
                          Rs(0),          Rs(1),
                          C(0),           Op(kLrp, 4),
                          R(10, kXYZ),    Rs(0),
                          Rs(1),          Rs(2),
                          Op(kDp2add, 4), R(11, kX),
                          Rs(0),          Rs(1),
                          C(3, 0x55),     Op(kMov, 2),
                          Out(),          Rs(11)}})},
        {"compare", Join({tex2d,
                          {Op(kCmp, 4),
                           R(1),
                           Rs(0, 0x00),
                           Rs(0),
                           C(0),
                           Op(kCmp, 4),
                           R(2, kXYZ),
                           Rs(0),
                           Rs(1),
                           C(0),
                           Op(kCmp, 4),
                           D(kTemp, 3, kX, kSaturate),
                           Rs(0, 0xE4, 12),
                           Rs(1),
                           Rs(2),
                           Op(kSetp, 3, kGreater),
                           D(kPredicate, 0, kX),
                           Rs(0),
                           Rs(1),
                           Op(kSetp, 3, kLess),
                           D(kPredicate, 1, kAll),
                           Rs(0),
                           C(1),
                           Op(kTexkill, 1),
                           R(0, kXYZ),
                           Op(kTexkill, 1),
                           R(1, kX),
                           Op(kSincos, 2),
                           R(4, kXY),
                           Rs(0, 0xFF),
                           Op(kMov, 2),
                           Out(),
                           Rs(4)}})},
        {"modifiers", Join({tex2d, {Op(kAdd, 3),     R(1),
                                    Rs(0, 0xE4, 2),  Rs(0, 0xE4, 3),
                                    Op(kAdd, 3),     R(2),
                                    Rs(0, 0xE4, 4),  Rs(0, 0xE4, 5),
                                    Op(kAdd, 3),     R(3),
                                    Rs(0, 0xE4, 6),  Rs(0, 0xE4, 7),
                                    Op(kAdd, 3),     R(4),
                                    Rs(0, 0xE4, 8),  Rs(0, 0xE4, 9),
                                    Op(kAdd, 3),     R(5),
                                    Rs(0, 0xE4, 10), Rs(0, 0xE4, 11),
                                    Op(kMov, 2),     D(kTemp, 6, kAll, kPartial, 3),
                                    Rs(0),           Op(kMov, 2),
                                    Out(),           Rs(5)}})},
        {"matrices", Join({tex2d, {Op(kM4x4, 3), R(1),      Rs(0), C(0),  Op(kM4x3, 3), R(2, kXYZ), Rs(0), C(4),
                                   Op(kM3x4, 3), R(3),      Rs(0), C(8),  Op(kM3x3, 3), R(4, kXYZ), Rs(0), C(12),
                                   Op(kM3x2, 3), R(5, kXY), Rs(0), C(15), Op(kMov, 2),  Out(),      Rs(1)}})},
        {"flow", Join({{Op(kDefb, 2), D(kBoolConst, 0), 1, Op(kDefi, 5), D(kIntConst, 0), 3, 0, 1, 0},
                       tex2d,
                       {Op(kSetp, 3, kGreater),
                        D(kPredicate, 0, kX),
                        Rs(0),
                        C(0),
                        Op(kIf, 1),
                        S(kBoolConst, 0),
                        Op(kMov, 2),
                        R(1),
                        Rs(0),
                        Op(kElse, 0),
                        Op(kMov, 2),
                        R(1),
                        C(0),
                        Op(kEndif, 0),
                        Op(kIfc, 2, kLess),
                        Rs(0, 0x00),
                        C(1, 0x55),
                        Op(kMov, 2),
                        R(1, kX),
                        C(2),
                        Op(kEndif, 0),
                        Op(kRep, 1),
                        S(kIntConst, 0),
                        Op(kAdd, 3),
                        R(1),
                        Rs(1),
                        C(0),
                        Op(kBreakc, 2, kGreater),
                        Rs(1, 0x00),
                        C(3, 0x00),
                        Op(kBreakp, 1),
                        S(kPredicate, 0, 0x00),
                        Op(kIf, 1),
                        S(kPredicate, 0, 0x00),
                        Op(kBreak, 0),
                        Op(kEndif, 0),
                        Op(kEndrep, 0),
                        0x0001FFFE,
                        0x12345678,
                        Op(kMov, 2),
                        Out(),
                        Rs(1)}})},
        {"subroutines",
         Join({{Op(kDefb, 2), D(kBoolConst, 0), 0},
               tex2d,
               {Op(kCall, 1), S(kLabelReg, 1), Op(kCallnz, 2), S(kLabelReg, 2), S(kBoolConst, 0), Op(kMov, 2), Out(),
                Rs(0),        Op(kRet, 0),     Op(kLabel, 1),  S(kLabelReg, 1), Op(kMul, 3),      R(0),        Rs(0),
                C(0),         Op(kRet, 0),     Op(kLabel, 1),  S(kLabelReg, 2), Op(kAdd, 3),      R(0),        Rs(0),
                C(1),         Op(kRet, 0)}})},
        {"framebuffer", {Op(kAdd, 3), R(0), S(kInput, 0), S(kColorOut, 0), Op(kMov, 2), Out(), Rs(0)}},
        {"rectangle",
         Join({Sampler(1, 2),
               {Op(kTex, 3), R(0), S(kTexCoord, 1), S(kSampler, 1), Op(kTex, 3, 1), R(1), S(kTexCoord, 0),
                S(kSampler, 1), Op(kTexldd, 5), R(2), S(kTexCoord, 0), S(kSampler, 1), Rs(0), Rs(1), Op(kMov, 2), Out(),
                Rs(2)}}),
         kShaderTextureRectangle},
    };
    // Every sampler type, read plainly, projected, biased and with gradients.
    static const char* const kTypeNames[] = {"", "1d", "2d", "cube", "3d", "shadow1d", "shadow2d"};
    for (uint32_t type = 1; type <= 6; ++type) {
        Tokens t = Join({Sampler(type, type),
                         {Op(kTex, 3), R(0), S(kTexCoord, 0), S(kSampler, type), Op(kTex, 3, 2), R(1), Rs(0),
                          S(kSampler, type), Op(kTexldd, 5), R(2), S(kTexCoord, 1), S(kSampler, type), Rs(0), Rs(1)}});
        // Cube maps have no projected read.
        if (type != 3) t.insert(t.end(), {Op(kTex, 3, 1), R(3), S(kTexCoord, 2), S(kSampler, type)});
        t.insert(t.end(), {Op(kMov, 2), Out(), Rs(2)});
        programs.push_back({kTypeNames[type], t});
    }
    return programs;
}

// Runs the reference compiler front end on one fragment shader; its messages on failure.
bool Validates(const std::string& glsl, const std::string& name, std::string& messages) {
    const std::string dir = ::testing::TempDir();
    const std::string path = dir + "/glsl_" + name + "_" + std::to_string(getpid()) + ".frag";
    std::ofstream(path) << glsl;
    const std::string command = std::string(kValidator) + " -d " + path + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return false;
    char buffer[512];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) messages.append(buffer, got);
    const int status = pclose(pipe);
    std::remove(path.c_str());
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 && messages.find("ERROR") == std::string::npos;
}

TEST(ShaderGlsl, ReferenceCompilerAcceptsEveryGeneratedShader) {
    ASSERT_EQ(access(kValidator, X_OK), 0) << "glslangValidator (glslang-tools) is not installed";
    for (const Program& p : Programs()) {
        std::string glsl = Generate(p.body, p.target);
        ASSERT_NE(glsl.find("void main(void)"), std::string::npos) << p.name;
        // The compiler front end does not know framebuffer fetch: a uniform stands in for the
        // colour read back, everything else is compiled as written.
        const std::string fetch = "#extension GL_NV_shader_framebuffer_fetch : enable\n";
        if (const size_t at = glsl.find(fetch); at != std::string::npos) {
            glsl.replace(at, fetch.size(), "uniform vec4 lastFragColor;\n");
            for (size_t k; (k = glsl.find("gl_LastFragColor")) != std::string::npos;)
                glsl.replace(k, 16, "lastFragColor");
        }
        std::string messages;
        EXPECT_TRUE(Validates(glsl, p.name, messages)) << p.name << ":\n" << glsl << "\n" << messages;
    }
}

TEST(ShaderGlsl, LoopVariablesAreNumberedAcrossShaders) {
    const Tokens loop = {Op(kDefi, 5), D(kIntConst, 0), 2, 0, 1, 0, Op(kRep, 1), S(kIntConst, 0), Op(kEndrep, 0)};
    const std::string first = Body(Generate(loop)), second = Body(Generate(loop));
    EXPECT_EQ(first.rfind("for (int rep", 0), 0u) << first;
    EXPECT_NE(first, second);
}

}  // namespace
