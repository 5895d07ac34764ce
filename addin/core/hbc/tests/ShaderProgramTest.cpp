#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <memory>
#include <vector>

#include "core/hbc/ByteArrayShaderReader.h"
#include "core/hbc/ShaderProgram.h"
#include "hbcasm/ShaderAssembler.h"

namespace {

struct Shader {
    std::vector<uint8_t> bytes;
    ShaderDeclarations declarations;
    std::unique_ptr<ByteArrayShaderReader> reader;
    explicit Shader(const std::string& text) : bytes(hbcasm::AssembleShaderOrThrow(text)) {
        reader = std::make_unique<ByteArrayShaderReader>(bytes.data(), bytes.size(), declarations);
        EXPECT_EQ(reader->Load(), 0) << reader->GetError();
    }
};

struct ProgramRef {
    ShaderProgram* p;
    explicit ProgramRef(ShaderProgram* program) : p(program) {
        if (p) p->AddRef();
    }
    ~ProgramRef() {
        if (p) p->Release();
    }
};

// Tints input 0 by the "colour" parameter: dst = sample x colour, into an 8-bit output.
const char* kTint = "param in float2 f0.xy \"_OutCoord\"\nparam in float4 f2 \"colour\"\n"
                    "parammeta float4 \"defaultValue\" 1 1 1 1\ntexture 0 4 \"src\"\ntexture 1 1 \"weights\"\n"
                    "param out float4 f1 \"dst\"\ntexn f1, f0.xy, t0\nmul f1, f2\n";

TEST(ShaderProgram, SnapshotsParametersAndRunsOnItsOwnPixels) {
    Shader s(kTint);
    ShaderParameterDecl* colour = s.declarations.FindParameter("colour");
    ASSERT_NE(colour, nullptr);
    colour->value = {0.5, 1.0};  // shorter than float4: blue and alpha become 0
    // A bitmap of two pixels stored bottom row first: row 0 in memory is the image's last row.
    std::vector<uint8_t> pixels = {40, 80, 200, 255, 0, 0, 0, 0, 10, 20, 30, 255, 0, 0, 0, 0};
    ShaderInputValue& src = s.declarations.FindInput("src")->input;
    src = {ShaderInputValue::Kind::Bitmap, 1, 2, 0};
    src.pixels = pixels.data();
    src.stride = 8;
    src.bottomUp = true;
    std::vector<double> weights = {0.25, 0.75, 1.5};
    ShaderInputValue& w = s.declarations.FindInput("weights")->input;
    w = {ShaderInputValue::Kind::Vector, 3, 1, 3};
    w.numbers = weights.data();

    int error = -1;
    ProgramRef program(ShaderProgram::Create(s.reader.get(), 7, &error));
    ASSERT_NE(program.p, nullptr) << error;
    EXPECT_EQ(program.p->Records()[0].b1, 7);
    uint32_t first = static_cast<uint32_t>(colour->firstValueRecord);
    EXPECT_EQ(program.p->Records()[first].d, std::bit_cast<uint32_t>(0.5f));
    EXPECT_EQ(program.p->Records()[first + 2].d, 0u);

    const ShaderInputDesc& in0 = program.p->Inputs()[1];
    EXPECT_EQ(in0.width, 1);
    EXPECT_EQ(in0.height, 2);
    EXPECT_EQ(in0.PixelFormat(), kShaderFormat8);
    EXPECT_EQ(in0.Stride(), 8);
    EXPECT_EQ(in0.pixels[0], 10);  // rows reversed
    EXPECT_EQ(reinterpret_cast<uintptr_t>(in0.pixels) % 16, 0u);
    const ShaderInputDesc& in1 = program.p->Inputs()[2];
    EXPECT_EQ(in1.Stride(), 16);  // 3 x 1 x 4 bytes rounded up to 16
    EXPECT_EQ(in1.Channels(), 1);
    float stored[3];
    std::memcpy(stored, in1.pixels, sizeof(stored));
    EXPECT_EQ(stored[2], 1.5f);

    // The script changes the bitmap and the parameter afterwards: the program keeps its copies.
    pixels[8] = 99;
    colour->value = {1, 1, 1, 1};
    EXPECT_EQ(program.p->Inputs()[1].pixels[0], 10);

    int again = -1;
    ProgramRef next(ShaderProgram::Create(s.reader.get(), 0, &again));
    ASSERT_NE(next.p, nullptr);
    EXPECT_EQ(next.p->Records()[first + 3].d, std::bit_cast<uint32_t>(1.0f));
    EXPECT_EQ(program.p->Records()[first + 3].d, 0u);
    EXPECT_EQ(next.p->Inputs()[1].pixels[0], 99);

    ShaderInputDesc table[16];
    std::memcpy(table, next.p->Inputs(), sizeof(table));
    ShaderInterpreter* master = ShaderInterpreter::CreateInstances(next.p->Records(), table, 0);
    uint8_t out[4] = {};
    master->inputs[0] = ShaderInputDesc::Make(1, 1, kShaderFormat8, 4, 4, out);
    master->samplers[0].dxdi = 1;
    master->samplers[0].SetRow(0, 0);
    ShaderInterpreter::Run(master, 1, 1, 1);
    ShaderInterpreter::DestroyInstances(master);
    // The next program sees the new bitmap and colour: the image's first row times (1, 1, 1, 1).
    EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{99, 20, 30, 255}));

    std::unique_ptr<ShaderProgram> clone(program.p->Clone());
    EXPECT_NE(clone->Inputs()[1].pixels, program.p->Inputs()[1].pixels);
    EXPECT_EQ(std::memcmp(clone->Inputs()[1].pixels, program.p->Inputs()[1].pixels, 16), 0);
    EXPECT_EQ(clone->RecordCount(), program.p->RecordCount());
}

TEST(ShaderProgram, InputsAndTheirFailures) {
    Shader s("texture 0 4 \"a\"\ntexture 15 4 \"late\"\ntexture 1 4 \"b\"\nparam out float4 f1 \"dst\"\n");
    std::vector<uint8_t> big(4 * 4 * 4 * 2);
    // Big-endian floats 1.0 in a 4 x 2 byte array of four channels: stride 64.
    for (size_t i = 0; i < big.size(); i += 4) big[i] = 0x3F, big[i + 1] = 0x80;
    for (const char* name : {"a", "late", "b"}) {
        ShaderInputValue& v = s.declarations.FindInput(name)->input;
        v = {ShaderInputValue::Kind::ByteArray, 4, 2, big.size()};
        v.bytes = big.data();
    }
    int error = -1;
    ProgramRef program(ShaderProgram::Create(s.reader.get(), 0, &error));
    ASSERT_NE(program.p, nullptr) << error;
    EXPECT_EQ(program.p->Inputs()[1].Stride(), 64);
    float f;
    std::memcpy(&f, program.p->Inputs()[1].pixels + 64 + 12, 4);
    EXPECT_EQ(f, 1.0f);
    // Index 15 ends the walk: neither it nor "b" after it gets an entry.
    EXPECT_EQ(program.p->Inputs()[2].pixels, nullptr);

    s.declarations.FindInput("a")->input.length = big.size() - 1;
    EXPECT_EQ(ShaderProgram::Create(s.reader.get(), 0, &error), nullptr);
    EXPECT_EQ(error, kShaderErrorEndOfFile);
    s.declarations.FindInput("a")->input = {ShaderInputValue::Kind::Bitmap, 2, 2, 0};
    EXPECT_EQ(ShaderProgram::Create(s.reader.get(), 0, &error), nullptr);
    EXPECT_EQ(error, kShaderErrorNoPixels);

    ProgramRef empty(ShaderProgram::Create(nullptr, 0, &error));
    ASSERT_NE(empty.p, nullptr);
    EXPECT_EQ(empty.p->RecordCount(), 0u);
}

}  // namespace
