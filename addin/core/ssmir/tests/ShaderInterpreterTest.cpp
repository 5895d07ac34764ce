#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "core/ssmir/AlignedAlloc.h"
#include "core/ssmir/ShaderInterpreter.h"
#include "platform/testing/TraceRecorder.h"

namespace {

uint32_t U(float f) { return std::bit_cast<uint32_t>(f); }
float F(uint32_t u) { return std::bit_cast<float>(u); }

// A program written record by record; Finish adds the header's counts.
struct Program {
    std::vector<SsmirInstruction> records{SsmirInstruction{static_cast<uint8_t>(SsmirOp::Header), 0, 0, 0, 0, 0, 0, 0}};
    Program& Add(SsmirOp op, uint32_t a, uint32_t b = 0, uint32_t c = 0, uint32_t d = 0, uint8_t b1 = 0, uint8_t b2 = 0,
                 uint8_t b3 = 0) {
        records.push_back({static_cast<uint8_t>(op), b1, b2, b3, a, b, c, d});
        return *this;
    }
    const SsmirInstruction* Finish(uint32_t slots, uint32_t outputType = 4) {
        records[0].a = static_cast<uint32_t>(records.size());
        records[0].b = outputType;
        records[0].c = slots;
        return records.data();
    }
};

struct Instances {
    ShaderInterpreter* master;
    explicit Instances(ShaderInterpreter* m) : master(m) {}
    ~Instances() { ShaderInterpreter::DestroyInstances(master); }
};

// Output walker along one row of pixel centres.
void WalkRow(ShaderSampler& s, float x, float y) {
    s.dxdi = 1;
    s.dydi = 0;
    s.SetRow(x, y);
}

// c op b on one lane of slots 0 (c) and 1 (b), result in slot 2.
uint32_t Evaluate(SsmirOp op, uint32_t c, uint32_t b, uint32_t before = 0) {
    Program p;
    p.Add(SsmirOp::Const, 0, 0, 0, c).Add(SsmirOp::Const, 1, 0, 0, b).Add(SsmirOp::Const, 2, 0, 0, before);
    p.Add(op, 2, 1, 0).Add(SsmirOp::Advance, 0);
    // Const records load before the rows, so the operation sees them; slot 2 starts as before.
    ShaderInputDesc table[16] = {};
    Instances in(ShaderInterpreter::CreateInstances(p.Finish(3), table, 0));
    std::vector<float> out(4);
    in.master->inputs[0] =
        ShaderInputDesc::Make(1, 1, kShaderFormatFloat, 4, 16, reinterpret_cast<uint8_t*>(out.data()));
    ShaderInterpreter::Run(in.master, 1, 1, 1);
    return in.master->Slot(2)[0];
}

TEST(ShaderInterpreter, OperationEdgeValues) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        SsmirOp op;
        uint32_t c, b, expected;
    };
    // clang-format off
    const Case cases[] = {
        {"1 / 0", SsmirOp::Div, U(1), U(0), U(INFINITY)},
        {"5 - 1 takes c as the left operand", SsmirOp::Sub, U(5), U(1), U(4)},
        {"ftoi 2.5", SsmirOp::FToI, 0, U(2.5f), 2},
        {"ftoi 3.5", SsmirOp::FToI, 0, U(3.5f), 4},
        {"ftoi -2.5", SsmirOp::FToI, 0, U(-2.5f), static_cast<uint32_t>(-2)},
        {"ftoi NaN", SsmirOp::FToI, 0, U(nan), 0x80000000u},
        {"ftoi 3e9", SsmirOp::FToI, 0, U(3e9f), 0x80000000u},
        {"sign -0", SsmirOp::Sign, 0, U(-0.0f), U(0.0f)},
        {"sign NaN", SsmirOp::Sign, 0, U(nan), U(0.0f)},
        {"min with NaN b", SsmirOp::Min, U(1), U(nan), U(nan)},
        {"min with NaN c", SsmirOp::Min, U(nan), U(2), U(2)},
        {"max with NaN c", SsmirOp::Max, U(nan), U(2), U(2)},
        {"step NaN", SsmirOp::Step, U(nan), U(1), U(1)},
        {"ceil -0.5", SsmirOp::Ceil, 0, U(-0.5f), U(-0.0f)},
        {"abs -0", SsmirOp::Abs, 0, U(-0.0f), U(0.0f)},
        {"mod -1 by 3", SsmirOp::Mod, U(-1), U(3), U(2)},
        {"fract -1.25", SsmirOp::Fract, 0, U(-1.25f), U(0.75f)},
        {"pow 1 by infinity", SsmirOp::Pow, U(1), U(INFINITY), U(nan)},
        {"exp2 3", SsmirOp::Exp2, 0, U(3), U(8)},
        {"log2 8", SsmirOp::Log2, 0, U(8), U(static_cast<float>(std::log(8.0)) / 0.6931472f)},
        {"idiv by 0 does not trap", SsmirOp::IDiv, 7, 0, 0},
        {"idiv smallest by -1", SsmirOp::IDiv, 0x80000000u, 0xFFFFFFFFu, 0x80000000u},
        {"idiv truncates", SsmirOp::IDiv, static_cast<uint32_t>(-7), 2, static_cast<uint32_t>(-3)},
        {"iadd wraps", SsmirOp::IAdd, 0x7FFFFFFFu, 1, 0x80000000u},
        {"ilt is signed", SsmirOp::ILt, 0xFFFFFFFFu, 0, 1},
        {"feq NaN", SsmirOp::FEq, U(nan), U(nan), 0},
        {"fne NaN", SsmirOp::FNe, U(nan), U(nan), 1},
        {"flt NaN", SsmirOp::FLt, U(nan), U(1), 0},
        {"fle", SsmirOp::FLe, U(1), U(1), 1},
        {"itof", SsmirOp::IToF, 0, static_cast<uint32_t>(-3), U(-3)},
        {"inot", SsmirOp::INot, 0, 0x0F0F0F0Fu, 0xF0F0F0F0u},
        {"rsqrt 4", SsmirOp::Rsqrt, 0, U(4), U(0.5f)},
    };
    // clang-format on
    for (const Case& c : cases) {
        uint32_t got = Evaluate(c.op, c.c, c.b);
        if (std::isnan(F(c.expected)) && (c.expected & 0x7F800000u) == 0x7F800000u && c.expected != U(INFINITY)) {
            EXPECT_TRUE(std::isnan(F(got))) << c.what;
        } else {
            EXPECT_EQ(got, c.expected) << c.what << ": " << F(got);
        }
    }
    EXPECT_TRUE(std::isnan(F(Evaluate(SsmirOp::Log, 0, U(-1.0f)))));
    // ClearIfZero keeps A unless B is 0.
    EXPECT_EQ(Evaluate(SsmirOp::ClearIfZero, 0, 5, 9), 9u);
    EXPECT_EQ(Evaluate(SsmirOp::ClearIfZero, 0, 0, 9), 0u);
}

// x of each pixel's centre into a one-channel float row.
const SsmirInstruction* CoordinateProgram(Program& p) {
    p.Add(SsmirOp::OutCoordX, 0, 0, 0, 0, 0, 0, 0).Add(SsmirOp::WriteOutput, 0, 0, 0, 0, 0, 0x8);
    p.Add(SsmirOp::Advance, 0);
    return p.Finish(4);
}

TEST(ShaderInterpreter, RemainderRunMatchesSingleLanes) {
    Program p;
    const SsmirInstruction* program = CoordinateProgram(p);
    ShaderInputDesc table[16] = {};
    std::vector<float> batched(6, -1), single(6, -1);
    {
        Instances in(ShaderInterpreter::CreateInstances(program, table, 0));
        in.master->inputs[0] =
            ShaderInputDesc::Make(6, 1, kShaderFormatFloat, 1, 24, reinterpret_cast<uint8_t*>(batched.data()));
        WalkRow(in.master->samplers[0], 0, 0);
        ShaderInterpreter::Run(in.master, 4, 1, 4);
        in.master->inputs[0].pixels = reinterpret_cast<uint8_t*>(batched.data() + 4);
        WalkRow(in.master->samplers[0], 4, 0);
        ShaderInterpreter::Run(in.master, 2, 1, 2);
    }
    for (int x = 0; x < 6; ++x) {
        Instances in(ShaderInterpreter::CreateInstances(program, table, 0));
        in.master->inputs[0] =
            ShaderInputDesc::Make(1, 1, kShaderFormatFloat, 1, 4, reinterpret_cast<uint8_t*>(single.data() + x));
        WalkRow(in.master->samplers[0], static_cast<float>(x), 0);
        ShaderInterpreter::Run(in.master, 1, 1, 1);
    }
    EXPECT_EQ(batched, single);
    EXPECT_EQ(batched, (std::vector<float>{0.5f, 1.5f, 2.5f, 3.5f, 4.5f, 5.5f}));
}

TEST(ShaderInterpreter, EachLaneTakesItsOwnBranch) {
    // slot 0 = x, slot 1 = 2.0, slot 2 = x < 2, slots 4-7 output; 1.0 in the If, 0.0 in the Else.
    Program p;
    p.Add(SsmirOp::Const, 1, 0, 0, U(2.0f)).Add(SsmirOp::Const, 8, 0, 0, U(1.0f)).Add(SsmirOp::Const, 9, 0, 0, 0);
    p.Add(SsmirOp::OutCoordX, 0).Add(SsmirOp::Mov, 2, 0, 2).Add(SsmirOp::FLt, 2, 1, 2);
    p.Add(SsmirOp::If, 2, 1, 2).Add(SsmirOp::Mov, 4, 8, 4).Add(SsmirOp::Else, 0).Add(SsmirOp::Mov, 4, 9, 4);
    p.Add(SsmirOp::EndIf, 0).Add(SsmirOp::WriteOutput, 4, 0, 0, 0, 0, 0x8).Add(SsmirOp::Advance, 0);
    ShaderInputDesc table[16] = {};
    Instances in(ShaderInterpreter::CreateInstances(p.Finish(10), table, 0));
    std::vector<float> out(8, -1);
    in.master->inputs[0] =
        ShaderInputDesc::Make(8, 1, kShaderFormatFloat, 1, 32, reinterpret_cast<uint8_t*>(out.data()));
    WalkRow(in.master->samplers[0], 0, 0);
    ShaderInterpreter::Run(in.master, 8, 1, 4);
    EXPECT_EQ(out, (std::vector<float>{1, 1, 0, 0, 0, 0, 0, 0}));
}

TEST(ShaderInterpreter, UnusableRunsWriteNothing) {
    Program p;
    const SsmirInstruction* program = CoordinateProgram(p);
    ShaderInputDesc table[16] = {};
    std::vector<float> out(4, -1);
    Instances in(ShaderInterpreter::CreateInstances(program, table, 0));
    in.master->inputs[0] =
        ShaderInputDesc::Make(4, 1, kShaderFormatFloat, 1, 16, reinterpret_cast<uint8_t*>(out.data()));
    WalkRow(in.master->samplers[0], 0, 0);
    ShaderInterpreter::Run(in.master, 4, 1, 0);
    ShaderInterpreter::Run(in.master, 4, 1, 5);
    EXPECT_EQ(out, std::vector<float>(4, -1));

    // A sample of an input that is not bound abandons the row before its output.
    Program s;
    s.Add(SsmirOp::Sample, 0, 4, 4, 0, 0, 0xF, 3).Add(SsmirOp::WriteOutput, 0, 0, 0, 0, 0, 0x8);
    s.Add(SsmirOp::Advance, 0);
    Instances sampled(ShaderInterpreter::CreateInstances(s.Finish(5), table, 0));
    sampled.master->inputs[0] = in.master->inputs[0];
    ShaderInterpreter::Run(sampled.master, 4, 1, 4);
    EXPECT_EQ(out, std::vector<float>(4, -1));

    // A program naming slots beyond its slot file is not run at all.
    Program wide;
    wide.Add(SsmirOp::WriteOutput, 2, 0, 0, 0, 0, 0x8).Add(SsmirOp::Advance, 0);
    Instances bad(ShaderInterpreter::CreateInstances(wide.Finish(4), table, 0));
    EXPECT_FALSE(bad.master->HasProgram());
}

TEST(ShaderInterpreter, InstancesAndTheirSamplers) {
    Program p;
    const SsmirInstruction* program = CoordinateProgram(p);
    ShaderInputDesc table[16] = {};
    Instances single(ShaderInterpreter::CreateInstances(program, table, 0));
    EXPECT_EQ(ShaderInterpreter::GetInstance(single.master, 0), single.master);
    EXPECT_EQ(ShaderInterpreter::GetInstance(single.master, 3), nullptr);

    Instances multi(ShaderInterpreter::CreateInstances(program, table, 1));
    multi.master->samplers[2].dxdi = 0.25f;
    multi.master->samplers[2].flags = kSamplerDirect;
    ShaderInterpreter* third = ShaderInterpreter::GetInstance(multi.master, 3);
    ASSERT_NE(third, nullptr);
    EXPECT_NE(third, multi.master);
    EXPECT_EQ(std::memcmp(third->samplers, multi.master->samplers, sizeof(third->samplers)), 0);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(third->samplers) % 16, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(third->Slot(0)) % 16, 0u);
    EXPECT_EQ(ShaderInterpreter::GetInstance(multi.master, 16), nullptr);
    TraceRecorder trace;
    EXPECT_EQ(ShaderInterpreter::GetInstance(multi.master, 17), nullptr);
    EXPECT_TRUE(trace.contains("Assert failed: core/ssmir:291\n"));
}

TEST(ShaderInterpreter, CancelAndProgress) {
    Program p;
    const SsmirInstruction* program = CoordinateProgram(p);
    ShaderInputDesc table[16] = {};
    Instances in(ShaderInterpreter::CreateInstances(program, table, 0));
    std::vector<float> out(12, -1);
    in.master->inputs[0] =
        ShaderInputDesc::Make(4, 3, kShaderFormatFloat, 1, 16, reinterpret_cast<uint8_t*>(out.data()));
    WalkRow(in.master->samplers[0], 0, 0);
    int32_t progress = 0;
    uint8_t cancel = 0;
    in.master->progressCounter = &progress;
    in.master->cancelFlag = &cancel;
    ShaderInterpreter::Run(in.master, 4, 3, 4);
    EXPECT_EQ(progress, 3);
    EXPECT_EQ(out[8], 0.5f);
    cancel = 1;
    std::fill(out.begin(), out.end(), -1.0f);
    ShaderInterpreter::Run(in.master, 4, 3, 4);
    EXPECT_EQ(progress, 3);
    EXPECT_EQ(out, std::vector<float>(12, -1));
}

// Samples input 1 at (x, y) given as constants into slots 0-3 and writes them to a float output.
std::vector<float> SampleAt(const ShaderInputDesc& input, float x, float y, bool bilinear, float before = -7) {
    Program p;
    p.Add(SsmirOp::Const, 4, 0, 0, U(x)).Add(SsmirOp::Const, 5, 0, 0, U(y));
    for (uint32_t s = 0; s < 4; ++s) p.Add(SsmirOp::Const, s, 0, 0, U(before));
    p.Add(SsmirOp::Sample, 0, 4, 5, 0, bilinear ? 1 : 0, 0xF, 1).Add(SsmirOp::WriteOutput, 0, 0, 0, 0, 0, 0xF);
    p.Add(SsmirOp::Advance, 0);
    ShaderInputDesc table[16] = {};
    table[1] = input;
    Instances in(ShaderInterpreter::CreateInstances(p.Finish(6), table, 0));
    std::vector<float> out(4, -1);
    in.master->inputs[0] =
        ShaderInputDesc::Make(1, 1, kShaderFormatFloat, 4, 16, reinterpret_cast<uint8_t*>(out.data()));
    ShaderInterpreter::Run(in.master, 1, 1, 1);
    return out;
}

TEST(ShaderInterpreter, SamplesClampAndInterpolate) {
    // Four 8-bit texels in a row: blue 10, 200, 30, 40; red 1, 2, 3, 4; green 0, alpha 255.
    uint8_t row[16];
    const uint8_t blues[4] = {10, 200, 30, 40};
    for (int i = 0; i < 4; ++i) {
        row[4 * i] = blues[i];
        row[4 * i + 1] = 0;
        row[4 * i + 2] = static_cast<uint8_t>(i + 1);
        row[4 * i + 3] = 255;
    }
    ShaderInputDesc image = ShaderInputDesc::Make(4, 1, kShaderFormat8, 4, 16, row);
    const float scale = 0.003921569f;
    // Coordinates are pixel centres; the sampler's offset of -0.5 makes 0.5 read column 0.
    EXPECT_EQ(SampleAt(image, -3.2f, 0.5f, false)[2], 10 * scale);
    EXPECT_EQ(SampleAt(image, 4 + 7.0f, 0.5f, false)[2], 40 * scale);
    EXPECT_EQ(SampleAt(image, 1.5f, 0.5f, false)[0], 2 * scale);
    // Half-way between columns 0 and 1 of one row: 10 + ((190 * 128) >> 8) = 105.
    EXPECT_EQ(SampleAt(image, 1.0f, 0.5f, true)[2], 105 * scale);
    // At and past the last column both horizontal neighbours are that column.
    EXPECT_EQ(SampleAt(image, 3.5f + 0.5f, 0.5f, true)[2], 40 * scale);
    EXPECT_EQ(SampleAt(image, 9.0f, 3.0f, true)[2], 40 * scale);

    // Float input of two channels: values packed into the selected components.
    float floats[4] = {1.0f, 2.0f, 3.0f, 5.0f};
    ShaderInputDesc f2 = ShaderInputDesc::Make(2, 1, kShaderFormatFloat, 2, 16, reinterpret_cast<uint8_t*>(floats));
    EXPECT_EQ(SampleAt(f2, 1.5f, 0.5f, false), (std::vector<float>{3.0f, 5.0f, -7.0f, -7.0f}));
    EXPECT_EQ(SampleAt(f2, 1.0f, 0.5f, true), (std::vector<float>{2.0f, 3.5f, -7.0f, -7.0f}));

    // Bilinear sampling of a 16-bit input is not supported and leaves the slots alone.
    uint16_t wide[4] = {10, 20, 30, 255};
    ShaderInputDesc w = ShaderInputDesc::Make(1, 1, kShaderFormatWide, 4, 8, reinterpret_cast<uint8_t*>(wide));
    TraceRecorder trace;
    EXPECT_EQ(SampleAt(w, 0.5f, 0.5f, true), std::vector<float>(4, -7.0f));
    EXPECT_TRUE(trace.contains("Assert failed: core/ssmir:1855\n"));
    EXPECT_EQ(SampleAt(w, 0.5f, 0.5f, false), (std::vector<float>{30 * scale, 20 * scale, 10 * scale, 1.0f}));
}

// Writes the four constants with a mask into a one-pixel output of the given format.
std::vector<uint8_t> WriteOne(uint32_t format, int channels, uint8_t mask, const float (&v)[4],
                              float* alphaAfter = nullptr) {
    Program p;
    for (uint32_t s = 0; s < 4; ++s) p.Add(SsmirOp::Const, s, 0, 0, U(v[s]));
    p.Add(SsmirOp::WriteOutput, 0, 0, 0, 0, 0, mask).Add(SsmirOp::Advance, 0);
    ShaderInputDesc table[16] = {};
    Instances in(ShaderInterpreter::CreateInstances(p.Finish(4), table, 0));
    std::vector<uint8_t> out(16, 0xEE);
    int bytes = format == kShaderFormatFloat ? 4 * channels : format == kShaderFormatWide ? 8 : 4;
    in.master->inputs[0] = ShaderInputDesc::Make(1, 1, format, channels, bytes, out.data());
    ShaderInterpreter::Run(in.master, 1, 1, 1);
    if (alphaAfter) *alphaAfter = F(in.master->Slot(3)[0]);
    out.resize(static_cast<size_t>(bytes));
    return out;
}

TEST(ShaderInterpreter, OutputIsClampedAndPremultiplied) {
    EXPECT_EQ(WriteOne(kShaderFormat8, 4, 0xF, {1.5f, 0.25f, -0.1f, 0.5f}), (std::vector<uint8_t>{0, 64, 128, 128}));
    float alpha = 0;
    EXPECT_EQ(WriteOne(kShaderFormat8, 4, 0xE, {0.5f, 0.25f, 1.0f, 0.1f}, &alpha),
              (std::vector<uint8_t>{255, 64, 128, 255}));
    EXPECT_EQ(alpha, 1.0f);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(WriteOne(kShaderFormat8, 4, 0xF, {nan, 2.0f, 0.5f, 1.0f}), (std::vector<uint8_t>{128, 255, 0, 255}));
    std::vector<uint8_t> wide = WriteOne(kShaderFormatWide, 4, 0xF, {1.0f, 0.5f, 0.0f, 1.0f});
    uint16_t e[4];
    std::memcpy(e, wide.data(), 8);
    EXPECT_EQ(std::vector<uint16_t>(e, e + 4), (std::vector<uint16_t>{0, 128, 255, 255}));
    std::vector<uint8_t> f = WriteOne(kShaderFormatFloat, 2, 0x8, {1.5f, 2.0f, 3.0f, 4.0f});
    float two[2];
    std::memcpy(two, f.data(), 8);
    EXPECT_EQ(two[0], 1.5f);
    EXPECT_EQ(two[1], 0.0f);
}

TEST(ShaderInterpreter, SwizzleIndexAndAlignedBlocks) {
    EXPECT_EQ(SwizzleIndex(0, 0b1011), 0);
    EXPECT_EQ(SwizzleIndex(1, 0b1011), 2);
    EXPECT_EQ(SwizzleIndex(2, 0b1011), 3);
    EXPECT_EQ(SwizzleIndex(0, 0b0110), 1);
    EXPECT_EQ(SwizzleIndex(1, 0b0110), 2);
    EXPECT_EQ(SwizzleIndex(2, 0b0110), 0);
    for (size_t alignment : {8u, 16u, 64u, 4096u}) {
        void* p = AlignedAlloc(alignment, 100);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % alignment, 0u);
        std::memset(p, 1, 100);
        AlignedFree(p);
    }
    AlignedFree(nullptr);
}

}  // namespace
