#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "mediasdk/codec/shader/ShaderTokenStream.h"

using namespace mediasdk;

namespace {

constexpr uint32_t kParam = 0x80000000u;
constexpr uint32_t kTemp = 0, kConst = 2, kTexCoord = 3, kColorOut = 8, kSampler = 10;

uint32_t Op(uint32_t opcode, uint32_t operands) { return opcode | operands << 24; }
uint32_t Reg(uint32_t type, uint32_t n) { return kParam | (type & 7) << 28 | (type >> 3) << 11 | n; }
uint32_t D(uint32_t type, uint32_t n, uint32_t mask = 0xF) { return Reg(type, n) | mask << 16; }
uint32_t S(uint32_t type, uint32_t n, uint32_t swizzle = 0xE4) { return Reg(type, n) | swizzle << 16; }

// The YUV to RGB conversion a video renderer builds: c0-c3 are the conversion's uniforms, c4
// its offsets.
ShaderTokenStream* BuildYuvToRgb() {
    auto* s = new ShaderTokenStream(0xFFFF0200u, 4);
    s->insertConstant(s->takeConstant(), 0.5f, -0.0625f, -0.5f, 1.0f);
    const std::vector<uint32_t> body = {
        Op(31, 2),
        kParam,
        D(kTexCoord, 0, 0x3),  // dcl t0.xy
        Op(31, 2),
        kParam | 2u << 27,
        D(kSampler, 0),  // dcl_2d s0
        Op(66, 3),
        D(kTemp, 0),
        S(kTexCoord, 0),
        S(kSampler, 0),  // texld r0, t0, s0
        Op(2, 3),
        D(kTemp, 1),
        S(kTemp, 0),
        S(kConst, 4, 0xAA),  // add r1, r0, c4.zzzz
        Op(2, 3),
        D(kTemp, 0, 0x1),
        S(kTemp, 0, 0x55),
        S(kConst, 3, 0xFF),  // add r0.x, r0.yyyy, c3.wwww
        Op(5, 3),
        D(kTemp, 2, 0x7),
        S(kTemp, 1, 0xAA),
        S(kConst, 1),  // mul r2.xyz, r1.zzzz, c1
        Op(4, 4),
        D(kTemp, 2, 0x7),
        S(kTemp, 0, 0x00),
        S(kConst, 0),
        S(kTemp, 2),  // mad r2.xyz, r0.xxxx, c0, r2
        Op(4, 4),
        D(kTemp, 0, 0x7),
        S(kTemp, 1, 0x00),
        S(kConst, 2),
        S(kTemp, 2),  // mad r0.xyz, r1.xxxx, c2, r2
        Op(1, 2),
        D(kColorOut, 0),
        S(kTemp, 0),  // mov oC0, r0
    };
    s->reserve(static_cast<int64_t>(body.size()) + 1);
    for (uint32_t t : body) s->append(t);
    s->finish();
    s->finish();
    return s;
}

std::string Translate(const ShaderTokenStream& stream, uint32_t target) {
    ShaderText out;
    ShaderTokenTranslator::translate(stream, out, target);
    return std::string(out.Data(), static_cast<size_t>(out.Length()));
}

std::string Lines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& l : lines) text += l + "\n";
    return text;
}

bool Validates(const std::string& glsl, std::string& messages) {
    const std::string path = ::testing::TempDir() + "/yuv_" + std::to_string(getpid()) + ".frag";
    std::ofstream(path) << glsl;
    FILE* pipe = popen(("/usr/bin/glslangValidator -d " + path + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return false;
    char buffer[512];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) messages.append(buffer, got);
    const int status = pclose(pipe);
    std::remove(path.c_str());
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 && messages.find("ERROR") == std::string::npos;
}

}  // namespace

TEST(ShaderTokenTranslator, YuvToRgbStreamBecomesTheRenderersShader) {
    std::unique_ptr<ShaderTokenStream> stream(BuildYuvToRgb());
    EXPECT_TRUE(stream->finished());
    EXPECT_EQ(stream->tokens()[stream->count() - 1], kShaderTokenEnd);
    EXPECT_NE(stream->tokens()[stream->count() - 2], kShaderTokenEnd);  // ended once
    EXPECT_EQ(stream->tokens()[1], 0x05000051u);
    EXPECT_EQ(stream->tokens()[2], 0xA00F0004u);

    const std::string twoD = Translate(*stream, ShaderTokenTranslator::kTexture2D);
    EXPECT_EQ(twoD, Lines({
                        "const  vec4 c4 = vec4 (0.5, -0.0625, -0.5, 1.0);",
                        "uniform sampler2D s0;",
                        " vec4 r0;",
                        " vec4 r1;",
                        "uniform  vec4 c3;",
                        " vec4 r2;",
                        "uniform  vec4 c1;",
                        "uniform  vec4 c0;",
                        "uniform  vec4 c2;",
                        "void main(void)",
                        "{",
                        "r0 = texture2D(s0, gl_TexCoord[0].xy);",
                        "r1 = r0 + c4.bbbb;",
                        "r0.r = r0.g + c3.a;",
                        "r2.rgb = c1.rgb * r1.bbb;",
                        "r2.rgb = r0.rrr * c0.rgb + r2.rgb;",
                        "r0.rgb = r1.rrr * c2.rgb + r2.rgb;",
                        "gl_FragColor = r0;",
                        "}",
                    }));

    // Every other target is a rectangle target.
    for (const uint32_t target : {0x84F5u, 0x0DE0u, 0u}) {
        const std::string rect = Translate(*stream, target);
        EXPECT_NE(rect.find("uniform sampler2DRect s0;\n"), std::string::npos) << target;
        EXPECT_NE(rect.find("r0 = texture2DRect(s0, gl_TexCoord[0].xy);\n"), std::string::npos) << target;
    }

    ASSERT_EQ(access("/usr/bin/glslangValidator", X_OK), 0) << "glslangValidator (glslang-tools) is not installed";
    for (const std::string& glsl : {twoD, Translate(*stream, 0x84F5u)}) {
        std::string messages;
        EXPECT_TRUE(Validates(glsl, messages)) << glsl << messages;
    }
}

TEST(ShaderTokenTranslator, ShortStreamsAppendNothingAndStreamsGrowInBlocks) {
    ShaderTokenStream stream(0xFFFF0200u, 0);
    EXPECT_EQ(stream.capacity(), 16);
    stream.finish();
    EXPECT_EQ(Translate(stream, ShaderTokenTranslator::kTexture2D), "");

    ShaderTokenStream grown(0xFFFF0300u, 0);
    grown.reserve(40);
    EXPECT_EQ(grown.capacity(), (16 + 40 + 32) & ~31);
    EXPECT_EQ(grown.insertConstant(7, 1.0f, 2.0f, 3.0f, 4.0f), 7);
    EXPECT_EQ(grown.count(), 7);
}
