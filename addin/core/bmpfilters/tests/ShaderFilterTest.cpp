#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "FilterTesting.h"
#include "core/bmpfilters/ShaderBitmapFilter.h"
#include "core/hbc/ByteArrayShaderReader.h"
#include "core/hbc/ShaderProgram.h"
#include "hbcasm/ShaderAssembler.h"
#include "platform/testing/TraceRecorder.h"

namespace {

// A shader compiled into a program; its input gets a placeholder image (the filter binds its own).
struct CompiledShader {
    std::vector<uint8_t> bytes;
    ShaderDeclarations declarations;
    std::unique_ptr<ByteArrayShaderReader> reader;
    ShaderProgram* program = nullptr;
    uint8_t placeholder[4] = {0, 0, 0, 0};

    explicit CompiledShader(const std::string& text) : bytes(hbcasm::AssembleShaderOrThrow(text)) {
        reader = std::make_unique<ByteArrayShaderReader>(bytes.data(), bytes.size(), declarations);
        EXPECT_EQ(reader->Load(), 0) << reader->GetError();
        ShaderInputValue& src = declarations.FindInput("src")->input;
        src = {ShaderInputValue::Kind::Bitmap, 1, 1, 0};
        src.pixels = placeholder;
        src.stride = 4;
        int error = 0;
        program = ShaderProgram::Create(reader.get(), 0, &error);
        EXPECT_NE(program, nullptr) << error;
    }
};

const char* kPassThrough = "param in float2 f0.xy \"_OutCoord\"\ntexture 0 4 \"src\"\nparam out float4 f1 \"dst\"\n"
                           "texn f1, f0.xy, t0\n";

TEST(ShaderFilter, RectangleKindAndEquality) {
    ShaderBitmapFilter f;
    SRECT out;
    const SRECT clip = MakeRect(0, 0, 20, 10);
    f.CalcFilterRect(clip, MakeRect(5, 5, 6, 6), &out, 1, {});
    EXPECT_EQ(out, clip);
    f.extension[0] = 2;
    f.extension[2] = 3;
    f.CalcFilterRect(clip, MakeRect(5, 5, 6, 6), &out, 2, {});
    EXPECT_EQ(out, MakeRect(-4, -6, 20, 10));
    TraceRecorder trace;
    EXPECT_EQ(f.GetScriptObjectType(), 0);
    EXPECT_EQ(trace.assertFailures(), 1);
    // Only the script Shader's identity is used: any address stands for one.
    int shader = 0, other = 0;
    ShaderBitmapFilter g;
    f.SetShader(reinterpret_cast<ShaderObject*>(&shader), nullptr);
    g.SetShader(reinterpret_cast<ShaderObject*>(&shader), nullptr);
    EXPECT_TRUE(f.Equals(g));  // extensions are not compared
    g.SetShader(reinterpret_cast<ShaderObject*>(&other), nullptr);
    EXPECT_FALSE(f.Equals(g));
    EXPECT_EQ(f.GetKind(), 10);
}

// A pass-through shader reproduces the source inside its bounds, across rows of 4 + 2 lanes, and
// sees transparent pixels in the extension.
TEST(ShaderFilter, PassThroughReproducesTheSource) {
    CompiledShader shader(kPassThrough);
    ASSERT_NE(shader.program, nullptr);
    auto src = RandomCanvas(6, 5, 9);
    ShaderBitmapFilter f;
    int object = 0;
    f.SetShader(reinterpret_cast<ShaderObject*>(&object), shader.program);
    f.extension[0] = 1;
    f.extension[3] = 2;
    SRECT out;
    f.CalcFilterRect(src->Bounds(), src->Bounds(), &out, 1, {});
    ASSERT_EQ(out, MakeRect(-1, 0, 6, 7));
    auto dst = PixelCanvas::Create(7, 7, 1);
    FillCanvasRect(dst.get(), dst->Bounds(), 0xFFFFFFFF);
    ASSERT_TRUE(f.Apply(src.get(), src->Bounds(), dst.get(), out, src->Bounds(), {}));
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 7; ++x) {
            const int sx = x - 1, sy = y;
            const uint32_t expected = (sx >= 0 && sx < 6 && sy < 5) ? src->Pixel(sx, sy) : 0u;
            ASSERT_EQ(dst->Pixel(x, y), expected) << x << "," << y;
        }
    // A clone owns a copy of the program and draws the same.
    auto clone = f.Clone();
    EXPECT_NE(static_cast<ShaderBitmapFilter*>(clone.get())->Program(), f.Program());
    auto again = PixelCanvas::Create(7, 7, 1);
    ASSERT_TRUE(clone->Apply(src.get(), src->Bounds(), again.get(), out, src->Bounds(), {}));
    for (int i = 0; i < 49; ++i) ASSERT_EQ(again->Pixel(i % 7, i / 7), dst->Pixel(i % 7, i / 7));
}

TEST(ShaderFilter, WithoutAProgramNothingIsDrawn) {
    ShaderBitmapFilter f;
    auto src = RandomCanvas(4, 4, 1);
    auto dst = PixelCanvas::Create(4, 4, 1);
    EXPECT_TRUE(f.Apply(src.get(), src->Bounds(), dst.get(), src->Bounds(), src->Bounds(), {}));
    for (int i = 0; i < 16; ++i) EXPECT_EQ(dst->Pixel(i % 4, i / 4), 0u);
    EXPECT_FALSE(
        f.ApplyBand(src.get(), src->Bounds(), dst.get(), src->Bounds(), src->Bounds(), {}, nullptr, src->Bounds()));
}

}  // namespace
