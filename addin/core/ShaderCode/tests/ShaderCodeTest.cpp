#include <gtest/gtest.h>

#include <bit>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/ShaderCode/ShaderCode.h"
#include "platform/testing/TraceRecorder.h"

namespace {

constexpr uint32_t kPixelShader3 = 0xFFFF0300;

// Operand tokens: register type split over bits 30-28 and 12-11, number in bits 10-0.
uint32_t Reg(uint32_t type, uint32_t number) { return 0x80000000u | (type & 7) << 28 | (type >> 3) << 11 | number; }
uint32_t Temp(uint32_t n) { return Reg(0, n) | 0x000F0000; }
uint32_t Input(uint32_t n) { return Reg(1, n) | 0x00E40000; }
uint32_t Const(uint32_t n) { return Reg(2, n) | 0x00E40000; }
uint32_t Sampler(uint32_t n) { return Reg(10, n) | 0x00E40000; }
uint32_t Op(uint32_t opcode, uint32_t operands) { return opcode | operands << 24; }

constexpr uint32_t kMov = 1, kAdd = 2, kMad = 4, kLit = 16, kTexkill = 65, kTex = 66, kSincos = 37;

ShaderCodeStats Analyze(std::initializer_list<uint32_t> body) {
    ShaderCode code(kPixelShader3, 0);
    for (uint32_t t : body) code.Append(t);
    code.End();
    ShaderCodeStats stats;
    code.AnalyzeUsage(stats);
    return stats;
}

TEST(ShaderCode, AnalyzeUsageCountsSlotsRegistersAndDependentReads) {
    ShaderCodeStats empty = Analyze({});
    EXPECT_EQ(empty.instructionSlots, 0);
    EXPECT_EQ(empty.temporaryRegisters, 0);

    ShaderCodeStats four = Analyze({Op(kAdd, 3), Temp(0), Temp(1), Temp(2), Op(kMov, 2), Temp(3), Temp(0)});
    EXPECT_EQ(four.temporaryRegisters, 4);
    EXPECT_EQ(four.instructionSlots, 2);
    EXPECT_EQ(four.arithmeticSlots, 2);
    EXPECT_EQ(Analyze({Op(kMov, 2), Temp(0), Temp(0)}).temporaryRegisters, 1);

    ShaderCodeStats mixed =
        Analyze({Op(kMad, 4), Temp(0), Input(1), Const(2), Const(5), Op(kSincos, 2), Temp(1), Temp(0)});
    EXPECT_EQ(mixed.constantRegisters, 2);
    EXPECT_EQ(mixed.inputRegisters, 1);
    EXPECT_EQ(mixed.temporaryRegisters, 2);
    EXPECT_EQ(mixed.arithmeticSlots, 9);  // MAD 1, SINCOS 8

    // Two texture loads into one temporary: one dependent read; a temporary coordinate: one more.
    ShaderCodeStats same =
        Analyze({Op(kTex, 3), Temp(0), Input(0), Sampler(0), Op(kTex, 3), Temp(0), Input(1), Sampler(0)});
    EXPECT_EQ(same.dependentReads, 1);
    EXPECT_EQ(same.textureSlots, 2);
    EXPECT_EQ(same.inputRegisters, 2);
    ShaderCodeStats coordinate = Analyze({Op(kTex, 3), Temp(1), Temp(0), Sampler(0)});
    EXPECT_EQ(coordinate.dependentReads, 1);
    ShaderCodeStats kill = Analyze({Op(kTexkill, 1), Temp(2), Op(kTex, 3), Temp(2), Input(0), Sampler(0)});
    EXPECT_EQ(kill.dependentReads, 2);
    EXPECT_EQ(kill.textureSlots, 3);
}

TEST(ShaderCode, AnalyzeUsageStaysInsideTheStream) {
    // An instruction claiming more operands than the stream holds marks only what is there.
    ShaderCode code(kPixelShader3, 0);
    code.Append(Op(kAdd, 15));
    code.Append(Temp(7));
    ShaderCodeStats stats;
    code.AnalyzeUsage(stats);
    EXPECT_EQ(stats.temporaryRegisters, 1);
    TraceRecorder trace;
    Analyze({Op(kLit, 2), Temp(0), Temp(1)});
    EXPECT_TRUE(trace.contains("Assert failed: core/ShaderCode:1286\n"));
}

struct Recorder : ShaderLimitReporter {
    std::vector<std::vector<int32_t>> reports;
    void ReportShaderLimit(int error, int32_t limit, int32_t count, int32_t vertex) override {
        reports.push_back({error, limit, count, vertex});
    }
};

TEST(ShaderCode, CheckLimitsReportsTheFirstExceededLimit) {
    ShaderCodeStats limits{};
    limits.instructionLimitFragment = limits.instructionLimitVertex = 64;
    limits.arithmeticLimit = limits.textureLimit = 32;
    limits.constantLimitFragment = limits.constantLimitVertex = 28;
    limits.temporaryLimit = limits.inputLimit = 8;
    limits.dependentReadLimit = 4;
    limits.reservedLimit = 0;
    struct Case {
        const char* what;
        int32_t ShaderCodeStats::*field;
        int32_t value;
        int32_t vertex;
        std::vector<int32_t> report;
    };
    const Case cases[] = {
        {"within", &ShaderCodeStats::instructionSlots, 64, 0, {}},
        {"instructions", &ShaderCodeStats::instructionSlots, 65, 0, {kShaderLimitInstructions, 64, 65, 0}},
        {"arithmetic", &ShaderCodeStats::arithmeticSlots, 33, 0, {kShaderLimitArithmetic, 32, 33, 0}},
        {"arithmetic is not a vertex limit", &ShaderCodeStats::arithmeticSlots, 33, 1, {}},
        {"textures", &ShaderCodeStats::textureSlots, 33, 0, {kShaderLimitTexture, 32, 33, 0}},
        {"vertex constants", &ShaderCodeStats::constantRegisters, 29, 1, {kShaderLimitConstants, 28, 29, 1}},
        {"inputs", &ShaderCodeStats::inputRegisters, 9, 1, {kShaderLimitInputs, 8, 9, 1}},
        {"temporaries", &ShaderCodeStats::temporaryRegisters, 9, 0, {kShaderLimitTemporaries, 8, 9, 0}},
        {"three dependent reads", &ShaderCodeStats::dependentReads, 3, 0, {}},
        {"four dependent reads", &ShaderCodeStats::dependentReads, 4, 0, {kShaderLimitDependentReads, 3, 4, 0}},
        {"reserved", &ShaderCodeStats::reserved, 1, 0, {kShaderLimitTexture, 0, 1, 0}},
    };
    for (const Case& c : cases) {
        ShaderCodeStats s = limits;
        s.*c.field = c.value;
        Recorder r;
        EXPECT_EQ(ShaderCodeStats::CheckLimits(s, &r, c.vertex), c.report.empty()) << c.what;
        if (c.report.empty())
            EXPECT_TRUE(r.reports.empty()) << c.what;
        else
            EXPECT_EQ(r.reports, (std::vector<std::vector<int32_t>>{c.report})) << c.what;
    }
    // Several exceeded: only the first in order is reported.
    ShaderCodeStats s = limits;
    s.temporaryRegisters = 9;
    s.inputRegisters = 9;
    Recorder r;
    EXPECT_FALSE(ShaderCodeStats::CheckLimits(s, &r, 0));
    ASSERT_EQ(r.reports.size(), 1u);
    EXPECT_EQ(r.reports[0][0], kShaderLimitInputs);
}

TEST(ShaderCode, ConstantsGoFirstAndTheStreamGrows) {
    ShaderCode code(kPixelShader3, 13);
    code.Append(Op(kMov, 2));
    code.InsertConstant(13, 1, 2, 3, 4);
    code.InsertConstant(14, 5, 6, 7, 8);
    ASSERT_EQ(code.Count(), 14);
    EXPECT_EQ(code.Tokens()[0], kPixelShader3);
    EXPECT_EQ(code.Tokens()[1], 0x05000051u);
    EXPECT_EQ(code.Tokens()[2], 14u | 0xA00F0000u);
    EXPECT_EQ(code.Tokens()[3], std::bit_cast<uint32_t>(5.0f));
    EXPECT_EQ(code.Tokens()[8], 13u | 0xA00F0000u);
    EXPECT_EQ(code.Tokens()[13], Op(kMov, 2));
    EXPECT_EQ(code.NextConstant(), 13);
    code.End();
    code.End();
    EXPECT_EQ(code.Count(), 15);

    ShaderCode full;
    EXPECT_EQ(full.Capacity(), 16);
    for (int i = 0; i < 16; ++i) full.Append(static_cast<uint32_t>(i));
    full.Reserve(1);
    EXPECT_EQ(full.Capacity(), 32);
    ShaderCode other;
    for (int i = 0; i < 16; ++i) other.Append(static_cast<uint32_t>(i));
    other.Reserve(40);
    EXPECT_EQ(other.Capacity(), 64);
    EXPECT_EQ(other.Tokens()[15], 15u);
}

TEST(ShaderCode, TextGrowsInKilobytes) {
    ShaderText text;
    EXPECT_EQ(text.Capacity(), 16);
    EXPECT_STREQ(text.Data(), "");
    text.Append("void main() {");
    EXPECT_EQ(text.Capacity(), 16);
    text.Append("}\n");
    EXPECT_EQ(text.Capacity(), 16);  // 15 bytes and the zero still fit
    EXPECT_STREQ(text.Data(), "void main() {}\n");
    std::string big(3000, 'x');
    text.Append(big.data(), static_cast<int64_t>(big.size()));
    EXPECT_EQ(text.Length(), 3015);
    EXPECT_EQ(text.Capacity(), 3072);  // (15 + 3000 + 1024) rounded down to a multiple of 1024
    EXPECT_EQ(text.Data()[3015], 0);
}

TEST(ShaderCodeDeathTest, OversizedRequestsEndBeforeAllocating) {
    ShaderCode code;
    EXPECT_DEATH(code.Reserve(ShaderCode::kMaxTokens), "too-large object");
    EXPECT_DEATH(code.Reserve(INT64_MAX), "too-large object");
    ShaderText text;
    char byte = 'x';
    EXPECT_DEATH(text.Append(&byte, INT64_MAX), "too-large object");
}

}  // namespace
