#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/hbc/ByteArrayShaderReader.h"
#include "hbcasm/ShaderAssembler.h"
#include "platform/testing/TraceRecorder.h"

namespace {

struct Loaded {
    std::vector<uint8_t> bytes;
    ShaderDeclarations declarations;
    std::unique_ptr<ByteArrayShaderReader> reader;
    int result = -1;
    const SsmirInstruction& Record(uint32_t i) const { return reader->GetProgram()[i]; }
    int CountOf(SsmirOp op) const {
        int n = 0;
        for (uint32_t i = 0; i < reader->GetCount(); ++i) n += Record(i).op == static_cast<uint8_t>(op);
        return n;
    }
};

std::unique_ptr<Loaded> LoadBytes(std::vector<uint8_t> bytes) {
    auto l = std::make_unique<Loaded>();
    l->bytes = std::move(bytes);
    l->reader = std::make_unique<ByteArrayShaderReader>(l->bytes.data(), l->bytes.size(), l->declarations);
    l->result = l->reader->Load();
    return l;
}

std::unique_ptr<Loaded> Load(const std::string& text) { return LoadBytes(hbcasm::AssembleShaderOrThrow(text)); }

const std::string kOut = "version 1\nparam out float4 f1 \"dst\"\n";

TEST(ShaderByteCodeReader, AcceptsAndRejectsRecords) {
    struct Case {
        const char* what;
        std::string text;
        int expected;
    };
    // clang-format off
    const Case cases[] = {
        {"empty data has no output", "", kShaderErrorBadByteCode},
        {"version 1 and an output", kOut, 0},
        {"no version record", "param out float4 f1 \"dst\"\n", 0},
        {"version 2", "version 2\nparam out float4 f1 \"dst\"\n", kShaderErrorBadByteCode},
        {"all-zero record", kOut + "bytes 00 00 00 00 00 00 00 00\n", kShaderErrorBadByteCode},
        {"nop with matching mask", kOut + "nop f0.x, f0.x\n", 0},
        {"unknown opcode", kOut + "bytes 3f 00 00 80 00 00 00 00\n", kShaderErrorBadByteCode},
        {"opcode above the metadata", kOut + "bytes a6 00 00 80 00 00 00 00\n", kShaderErrorBadByteCode},
        {"output of matrix type", "param out matrix2x2 f1 \"dst\"\n", kShaderErrorBadByteCode},
        {"output float3", "param out float3 f1.xyz \"dst\"\n", 0},
        {"two outputs, the second bad", kOut + "param out int f2.x \"o2\"\n", kShaderErrorBadByteCode},
        {"parameter of string type", kOut + "param in string f2 \"s\"\n", kShaderErrorBadByteCode},
        {"_OutCoord not float2", kOut + "param in float3 f0.xyz \"_OutCoord\"\n", kShaderErrorBadByteCode},
        {"_OutCoord as output", kOut + "param out float2 f0.xy \"_OutCoord\"\n", kShaderErrorBadByteCode},
        // A record needs eight bytes before the end of the data, so short metadata goes first.
        {"kernel annotation of float type", "meta \"k\" float 1\n" + kOut, kShaderErrorBadByteCode},
        {"kernel annotations int and string", "meta \"k\" int 7\nmeta \"s\" \"v\"\n" + kOut, 0},
        {"short metadata at the end", kOut + "texture 0 4 \"a\"\n", kShaderErrorEndOfFile},
        {"add across files", kOut + "add f0.x, i0.x\n", kShaderErrorBadByteCode},
        {"integer add", kOut + "add i0.xy, i1.yx\n", 0},
        {"mask and size differ", kOut + "add f0.xy, f1.x\n", kShaderErrorBadByteCode},
        {"sin of integers", kOut + "sin i0.x, i1.x\n", kShaderErrorBadByteCode},
        {"matrix add", kOut + "add.m2 f0, f2\n", 0},
        {"matrix add with a mask", kOut + "add.m2 f0.x, f2\n", kShaderErrorBadByteCode},
        {"matrix of integers", kOut + "mov.m2 i0, i2\n", kShaderErrorBadByteCode},
        {"matrix kind on sin", kOut + "sin.m2 f0, f2\n", kShaderErrorBadByteCode},
        {"matrix kind on select", kOut + "bytes 33 00 00 84 00 80 00 00 01 00 00 00 02 00 00 00\n",
         kShaderErrorBadByteCode},
        {"vector-matrix with size", kOut + "vmmul.m3 f0.xyz, f4\n", 0},
        {"vector-matrix with a wrong size", kOut + "vmmul.m3 f0.xy, f4\n", kShaderErrorBadByteCode},
        {"length of two bits", kOut + "length f0.xy, f1.xy\n", kShaderErrorBadByteCode},
        {"length of a scalar", kOut + "length f0.x, f1.x\n", kShaderErrorBadByteCode},
        {"cross of two", kOut + "cross f0.xy, f1.xy\n", kShaderErrorBadByteCode},
        {"sample into an integer", kOut + "texn i0, f1.xy, t0\n", kShaderErrorBadByteCode},
        {"sample with three coordinates", kOut + "texn f0, f1.xyz, t0\n", kShaderErrorBadByteCode},
        {"select", kOut + "select f0.xy, i0.x, f1.xy, f2.yx\n", 0},
        {"select with a float condition", kOut + "select f0.x, f3.x, f1.x, f2.x\n", kShaderErrorBadByteCode},
        {"select with values across files", kOut + "select f0.x, i0.x, i1.x, f2.x\n", kShaderErrorBadByteCode},
        {"select counts differ", kOut + "bytes 33 00 00 80 00 80 00 00 01 00 00 40 02 00 00 00\n",
         kShaderErrorBadByteCode},
        {"if with a float condition", kOut + "if f0.x\nendif\n", kShaderErrorBadByteCode},
        {"if else endif", kOut + "if i0.x\nelse\nendif\n", 0},
        {"two elses", kOut + "if i0.x\nelse\nelse\nendif\n", kShaderErrorBadByteCode},
        {"endif without if", kOut + "endif\n", kShaderErrorBadByteCode},
        {"else without if", kOut + "else\n", kShaderErrorBadByteCode},
        {"if left open", kOut + "if i0.x\n", kShaderErrorBadByteCode},
        {"logical and of two", kOut + "and i0.xy, i1.xy\n", kShaderErrorBadByteCode},
        {"instruction cut short", kOut + "bytes 01 00 00 80 00 00\n", kShaderErrorEndOfFile},
        {"select cut short", kOut + "bytes 33 00 00 80 00 80 00 00 01 00\n", kShaderErrorEndOfFile},
        {"texture then parameter of its name", kOut + "texture 0 4 \"src\"\nparam in float f2.x \"src\"\n",
         kShaderErrorBadByteCode},
    };
    // clang-format on
    for (const Case& c : cases) {
        auto l = Load(c.text);
        EXPECT_EQ(l->result, c.expected) << c.what << ": " << l->reader->GetError();
        EXPECT_EQ(l->reader->IsValid(), c.expected == 0) << c.what;
        if (c.expected != 0) EXPECT_EQ(l->reader->GetProgram(), nullptr) << c.what;
    }
}

TEST(ShaderByteCodeReader, UnknownOpcodeReportsItsAssertion) {
    TraceRecorder trace;
    auto l = Load(kOut + "bytes 40 00 00 80 00 00 00 00\n");
    EXPECT_NE(l->result, 0);
    EXPECT_TRUE(trace.contains("Assert failed: core/hbc:1904\n")) << (trace.lines().empty() ? "" : trace.lines()[0]);
}

TEST(ShaderByteCodeReader, MinimalProgramIsHeaderOutputAndAdvance) {
    auto l = Load("version 1\nparam out float4 f1.xyzw \"dst\"\n");
    ASSERT_EQ(l->result, 0);
    ASSERT_EQ(l->reader->GetCount(), 3u);
    const SsmirInstruction& header = l->Record(0);
    EXPECT_EQ(header.op, static_cast<uint8_t>(SsmirOp::Header));
    EXPECT_EQ(header.a, 3u);
    EXPECT_EQ(header.b, 4u);  // float4
    EXPECT_EQ(header.c, 4u);  // the four output components
    EXPECT_EQ(header.d, 0u);
    EXPECT_EQ(l->Record(1).op, static_cast<uint8_t>(SsmirOp::WriteOutput));
    EXPECT_EQ(l->Record(1).a, 0u);
    EXPECT_EQ(l->Record(1).b2, 0x0F);
    EXPECT_EQ(l->Record(2).op, static_cast<uint8_t>(SsmirOp::Advance));
    EXPECT_EQ(l->reader->GetVersion(), 1u);
}

TEST(ShaderByteCodeReader, ElementwiseOperandsFollowMaskAndSwizzle) {
    // Ids keep their order through compaction: f0.x, f0.z, f0.w, f1.x, f1.y, then the output f2.
    auto l = Load("param out float4 f2 \"dst\"\nadd f0.xzw, f1.yyx\n");
    ASSERT_EQ(l->result, 0);
    ASSERT_EQ(l->reader->GetCount(), 6u);
    struct Expect {
        uint32_t a, b;
    } expected[] = {{0, 4}, {1, 4}, {2, 3}};
    for (int i = 0; i < 3; ++i) {
        const SsmirInstruction& r = l->Record(1 + i);
        EXPECT_EQ(r.op, static_cast<uint8_t>(SsmirOp::Add));
        EXPECT_EQ(r.a, expected[i].a) << i;
        EXPECT_EQ(r.b, expected[i].b) << i;
        EXPECT_EQ(r.c, expected[i].a) << i;
    }
    EXPECT_EQ(l->Record(4).a, 5u);  // output f2.x .. f2.w take slots 5-8
    EXPECT_EQ(l->Record(0).c, 9u);
}

TEST(ShaderByteCodeReader, ConstantsAreSharedByValue) {
    auto l = Load(kOut + "ldc f0.x, 1.5\nldc f0.yz, 1.5\nldc f2.x, 0.0\nldc f2.y, -0.0\n"
                         "ldc f3.x, bits:0x7fc00000\nldc f3.y, bits:0x7fc00000\nldc i0.x, 65535\n"
                         "param in float f4.x \"p\"\nparammeta float \"defaultValue\" 2.5\nldc f5.x, 2.5\n");
    ASSERT_EQ(l->result, 0) << l->reader->GetError();
    // 1.5, 0.0 (shared with -0.0), two NaNs, 65535, 2.5 (not shared with the parameter's record).
    EXPECT_EQ(l->CountOf(SsmirOp::Const), 6 + 1);
    bool sawInt = false;
    for (uint32_t i = 0; i < l->reader->GetCount(); ++i) {
        if (l->Record(i).op == static_cast<uint8_t>(SsmirOp::Const) && l->Record(i).d == 65535u) sawInt = true;
    }
    EXPECT_TRUE(sawInt);
}

TEST(ShaderByteCodeReader, ConstantsStopBelowTheScratchIds) {
    // Every distinct constant takes one id; the next one would land on the scratch ids.
    auto program = [](uint32_t constants) {
        std::vector<uint8_t> bytes = hbcasm::AssembleShaderOrThrow(kOut);
        for (uint32_t n = 0; n < constants; ++n) {
            uint32_t bits = std::bit_cast<uint32_t>(1.0f + static_cast<float>(n));
            uint8_t record[8] = {0x32,         0, 0, 0x80, uint8_t(bits >> 24), uint8_t(bits >> 16), uint8_t(bits >> 8),
                                 uint8_t(bits)};
            bytes.insert(bytes.end(), record, record + 8);
        }
        return bytes;
    };
    auto fits = LoadBytes(program(kShaderMaxConstants));
    ASSERT_EQ(fits->result, 0) << fits->reader->GetError();
    EXPECT_EQ(fits->CountOf(SsmirOp::Const), static_cast<int>(kShaderMaxConstants));
    for (uint32_t i = 0; i < fits->reader->GetCount(); ++i) {
        const SsmirInstruction& r = fits->Record(i);
        if (r.op == static_cast<uint8_t>(SsmirOp::Const)) ASSERT_LT(r.a, fits->Record(0).c);
    }
    auto refused = LoadBytes(program(kShaderMaxConstants + 1));
    EXPECT_EQ(refused->result, kShaderErrorBadByteCode);
    EXPECT_EQ(refused->reader->GetError(), "too many constants");
}

TEST(ShaderByteCodeReader, DefaultValuesFillOnlyTheParametersRecords) {
    // A sixteen-value default for a two-component parameter must leave the constant after it alone.
    auto l = Load(kOut + "param in float2 f3.xy \"p\"\n"
                         "parammeta matrix4x4 \"defaultValue\" 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16\n"
                         "ldc f0.x, 0.25\n");
    ASSERT_EQ(l->result, 0) << l->reader->GetError();
    ShaderParameterDecl* p = l->declarations.FindParameter("p");
    ASSERT_NE(p, nullptr);
    uint32_t first = static_cast<uint32_t>(p->firstValueRecord);
    EXPECT_EQ(l->Record(first).d, std::bit_cast<uint32_t>(1.0f));
    EXPECT_EQ(l->Record(first + 1).d, std::bit_cast<uint32_t>(2.0f));
    EXPECT_EQ(l->Record(first + 2).op, static_cast<uint8_t>(SsmirOp::Const));
    EXPECT_EQ(l->Record(first + 2).d, std::bit_cast<uint32_t>(0.25f));
    EXPECT_EQ(p->value.size(), 16u);
}

TEST(ShaderByteCodeReader, DeclaresKernelParametersAndTextures) {
    auto l = Load("version 1\nkernel \"Tint\"\nmeta \"namespace\" \"test\"\nmeta \"vendor\" int 7\n"
                  "param in float2 f0.xy \"_OutCoord\"\n"
                  "param in float4 f2 \"colour\"\nparammeta float4 \"defaultValue\" 0.5 0.25 1 0\n"
                  "parammeta string \"description\" \"tint colour\"\n"
                  "param in int2 i1.xy \"steps\"\nparammeta int2 \"maxValue\" 10 20\n"
                  "texture 0 4 \"src\"\nparam out float4 f1 \"dst\"\nparammeta float \"ignored\" 1\n"
                  "texn f3, f0.xy, t0\n");
    ASSERT_EQ(l->result, 0) << l->reader->GetError();
    const ShaderDeclarations& d = l->declarations;
    EXPECT_EQ(d.name.value_or(""), "Tint");
    EXPECT_EQ(std::get<std::string>(d.metadata.at("namespace")), "test");
    EXPECT_EQ(std::get<int32_t>(d.metadata.at("vendor")), 7);
    ASSERT_EQ(d.parameters.size(), 2u);  // neither _OutCoord nor the output is declared
    EXPECT_EQ(d.parameters[0].name, "colour");
    EXPECT_EQ(d.parameters[0].type.value_or(""), "float4");
    EXPECT_EQ(d.parameters[0].ordinal, 0);
    EXPECT_EQ(d.parameters[0].value, (std::vector<double>{0.5, 0.25, 1, 0}));
    EXPECT_EQ(std::get<std::string>(d.parameters[0].properties.at("description")), "tint colour");
    EXPECT_EQ(d.parameters[1].type.value_or(""), "int2");
    EXPECT_EQ(d.parameters[1].ordinal, 1);
    EXPECT_EQ(std::get<std::vector<double>>(d.parameters[1].properties.at("maxValue")), (std::vector<double>{10, 20}));
    ASSERT_EQ(d.inputs.size(), 1u);
    EXPECT_EQ(d.inputs[0].name, "src");
    EXPECT_EQ(d.inputs[0].channels, 4);
    EXPECT_EQ(l->Record(0).d, 1u);  // texture count
    EXPECT_EQ(l->CountOf(SsmirOp::OutCoordX), 1);
    EXPECT_EQ(l->CountOf(SsmirOp::OutCoordY), 1);
    EXPECT_EQ(l->CountOf(SsmirOp::Sample), 1);
}

TEST(ShaderByteCodeReader, NameWithoutTerminatorEndsTheData) {
    std::vector<uint8_t> bytes = hbcasm::AssembleShaderOrThrow(kOut);
    const uint8_t cut[] = {0xA1, 1, 1, 2, 0, 0x08, 'a', 'b'};
    bytes.insert(bytes.end(), cut, cut + sizeof(cut));
    auto l = LoadBytes(bytes);
    EXPECT_EQ(l->result, 0) << l->reader->GetError();
    EXPECT_TRUE(l->declarations.parameters.empty());
}

TEST(ShaderByteCodeReader, NestedIfRecordsTheDeepestNesting) {
    auto l = Load(kOut + "if i0.x\nif i0.y\nendif\nelse\nendif\nif i0.z\nendif\n");
    ASSERT_EQ(l->result, 0) << l->reader->GetError();
    uint32_t first = 0;
    for (uint32_t i = 0; i < l->reader->GetCount(); ++i) {
        if (l->Record(i).op == static_cast<uint8_t>(SsmirOp::If)) {
            first = i;
            break;
        }
    }
    ASSERT_NE(first, 0u);
    EXPECT_EQ(l->Record(first).b, 2u);
}

TEST(ShaderByteCodeReader, EveryOperandIsBelowTheSlotCount) {
    auto l = Load("param in float2 f0.xy \"_OutCoord\"\nparam out float4 f1 \"dst\"\n"
                  "ldc f2.xyzw, 3.0\nnormalize f3.xyz, f2.xyz\ncross f3.xyz, f2.zxy\nmmul.m3 f8, f12\n"
                  "mvmul.m4 f4.xyzw, f16\nalleq f3.xy, f2.xy\nlt f3.xyz, f2.xyz\nbtof f5.xy, i0.xy\n"
                  "select f6.xyz, i0.x, f5.xyz, f3.xyz\nany i2.xyz, i0.xyz\nall i2.xyz, i0.xyz\n"
                  "texb f1, f0.xy, t2\nif i2.x\nsin f1.x, f3.x\nendif\n");
    ASSERT_EQ(l->result, 0) << l->reader->GetError();
    uint32_t slots = l->Record(0).c;
    for (uint32_t i = 1; i < l->reader->GetCount(); ++i) {
        const SsmirInstruction& r = l->Record(i);
        auto op = static_cast<SsmirOp>(r.op);
        if (op == SsmirOp::Advance || op == SsmirOp::Else || op == SsmirOp::EndIf) continue;
        EXPECT_LT(r.a, slots) << i;
        if (op == SsmirOp::Sample || op == SsmirOp::WriteOutput || op == SsmirOp::Select) EXPECT_LE(r.a + 3, slots - 1);
        if (op == SsmirOp::Const || op == SsmirOp::OutCoordX || op == SsmirOp::OutCoordY || op == SsmirOp::If ||
            op == SsmirOp::WriteOutput)
            continue;
        EXPECT_LT(r.b, slots) << i;
        EXPECT_LT(r.c, slots) << i;
        if (op == SsmirOp::Select) EXPECT_LT(r.d, slots) << i;
    }
    EXPECT_EQ(l->Record(0).d, 3u);  // texture index 2
}

TEST(ShaderByteCodeReader, CompactionNumbersMarkedIdsInOrder) {
    SsmirInstruction program[3] = {};
    program[0].op = static_cast<uint8_t>(SsmirOp::Header);
    program[1] = {static_cast<uint8_t>(SsmirOp::Add), 0, 0, 0, 0x60004, 0x40000, 0x1FFFF, 0};
    program[2] = {static_cast<uint8_t>(SsmirOp::Sample), 0, 0, 0, 0x20000, 7, 0x60004, 0};
    EXPECT_EQ(ShaderByteCodeReader::CompactSlots(program, 3), 8u);
    // Marked: 7, 0x1FFFF, 0x20000-0x20003, 0x40000, 0x60004.
    EXPECT_EQ(program[1].a, 7u);
    EXPECT_EQ(program[1].b, 6u);
    EXPECT_EQ(program[1].c, 1u);
    EXPECT_EQ(program[2].a, 2u);
    EXPECT_EQ(program[2].b, 0u);
    EXPECT_EQ(program[2].c, 7u);
}

struct InputCase {
    const char* what;
    bool checkOutput;
    int supplied;
    bool four;
    ShaderInputValue value;
    int channels;
    int expected;
};

TEST(ByteArrayShaderReader, CheckInputs) {
    using K = ShaderInputValue::Kind;
    // clang-format off
    const InputCase cases[] = {
        {"bitmap", true, 0, false, {K::Bitmap, 0, 0, 0}, 4, 0},
        {"byte array of 2x2x4 needs 64 bytes", false, 0, false, {K::ByteArray, 2, 2, 64}, 4, 0},
        {"63 bytes", false, 0, false, {K::ByteArray, 2, 2, 63}, 4, kShaderErrorInputTooSmall},
        {"vector of 2x2x3 numbers", false, 0, false, {K::Vector, 2, 2, 12}, 3, 0},
        {"vector one short", false, 0, false, {K::Vector, 2, 2, 11}, 3, kShaderErrorInputTooSmall},
        {"zero width", false, 0, false, {K::ByteArray, 0, 2, 64}, 4, kShaderErrorInputSize},
        {"too wide", false, 0, false, {K::ByteArray, 8193, 1, 1u << 20}, 4, kShaderErrorInputTooLarge},
        {"five channels", false, 0, false, {K::ByteArray, 1, 1, 64}, 5, kShaderErrorInputTooLarge},
        {"nothing set", false, 0, false, {K::None, 0, 0, 0}, 4, kShaderErrorInputMissing},
        {"something else", false, 0, false, {K::Other, 1, 1, 1}, 4, kShaderErrorInputMissing},
        {"blend input of three channels", true, 2, true, {}, 3, kShaderErrorInputChannels},
        {"filter input the runtime supplies", true, 1, true, {}, 4, 0},
    };
    // clang-format on
    for (const InputCase& c : cases) {
        auto l = Load("param out float4 f1 \"dst\"\ntexture 0 " + std::to_string(c.channels) +
                      " \"src\"\ntexn f0, f2.xy, t0\n");
        ASSERT_EQ(l->result, 0) << c.what;
        l->declarations.inputs[0].input = c.value;
        std::string name;
        int expected = c.expected;
        EXPECT_EQ(l->reader->CheckInputs(c.checkOutput, c.supplied, c.four, &name), expected) << c.what;
        if (expected >= kShaderErrorInputChannels && expected <= kShaderErrorInputSize) EXPECT_EQ(name, "src");
    }
}

TEST(ByteArrayShaderReader, CheckInputsOutputAndCounts) {
    auto float3 = Load("param out float3 f1.xyz \"dst\"\n");
    ASSERT_EQ(float3->result, 0);
    EXPECT_EQ(float3->reader->CheckInputs(true, 2, true), kShaderErrorOutputType);  // blend shader
    EXPECT_EQ(float3->reader->CheckInputs(true, 0, false), 0);                      // shader fill
    EXPECT_EQ(float3->reader->CheckInputs(true, 1, true), kShaderErrorOutputType);

    // A blend shader needs two inputs the runtime supplies.
    auto one = Load("texture 0 4 \"a\"\n" + kOut);
    ASSERT_EQ(one->result, 0);
    EXPECT_EQ(one->reader->CheckInputs(true, 2, true), kShaderErrorInputCount);

    // Sampling texture 1 needs two inputs.
    auto sampled = Load("texture 0 4 \"a\"\n" + kOut + "texn f0, f2.xy, t1\n");
    ASSERT_EQ(sampled->result, 0);
    sampled->declarations.inputs[0].input.kind = ShaderInputValue::Kind::Bitmap;
    EXPECT_EQ(sampled->reader->CheckInputs(false, 0, false), kShaderErrorInputCount);

    std::string many;
    for (int i = 0; i < 17; ++i) many += "texture " + std::to_string(i) + " 4 \"in" + std::to_string(i) + "\"\n";
    many += kOut;
    auto seventeen = Load(many);
    ASSERT_EQ(seventeen->result, 0);
    for (auto& input : seventeen->declarations.inputs) input.input.kind = ShaderInputValue::Kind::Bitmap;
    EXPECT_EQ(seventeen->reader->CheckInputs(false, 0, false), kShaderErrorBadByteCode);
    seventeen->declarations.inputs.pop_back();
    EXPECT_EQ(seventeen->reader->CheckInputs(false, 0, false), 0);
}

}  // namespace
