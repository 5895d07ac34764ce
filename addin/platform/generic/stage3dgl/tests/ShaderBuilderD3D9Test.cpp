// The Direct3D 9 token streams built from Pixasm: whole streams of small programs written out from
// the token format's rules, the sequences of the instructions without a counterpart, every opcode
// building in each shader model, and the shader models' limits with their counts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Bitmap3D/Pixasm.h"
#include "core/Bitmap3D/testing/PixasmAssembler.h"
#include "core/Bitmap3D/testing/RecordingContext3D.h"
#include "core/gpu/ShadersSwift.h"
#include "core/gpu/testing/ScriptedSwiftDevice.h"
#include "platform/generic/stage3dgl/ShaderBuilderD3D9.h"

namespace {

using Tokens = std::vector<uint32_t>;

// Builds one program (its kind from its first line) and returns the stream; empty when the build fails.
Tokens Build(const std::string& text, bool constrained, ShaderBuilderD3D9* reuse = nullptr) {
    const std::vector<uint8_t> program = AssemblePixasm(text);
    ShaderBuilderD3D9 own(constrained);
    ShaderBuilderD3D9& builder = reuse ? *reuse : own;
    const int32_t kind = text.rfind("vertex", 0) == 0 ? 0 : 1;
    PixasmSummary summary{};
    Pixasm::Summarize(program.data(), program.size(), summary);
    if (!builder.BuildShader(kind, program.data(), program.size(), summary)) return {};
    const ShaderCode* code = builder.Code(kind);
    return Tokens(code->Tokens(), code->Tokens() + code->Count());
}

// The opcodes of the instructions after the declarations and definitions, in order.
std::vector<uint32_t> Opcodes(const Tokens& tokens) {
    std::vector<uint32_t> ops;
    for (size_t i = 1; i < tokens.size() && tokens[i] != kShaderTokenEnd;) {
        const uint32_t op = tokens[i] & 0xFFFF;
        if (op != 31 && op != 81) ops.push_back(op);
        i += 1 + (tokens[i] >> 24 & 15);
    }
    return ops;
}

TEST(ShaderBuilderD3D9, WholeStreamsOfSmallPrograms) {
    const struct {
        const char* text;
        bool constrained;
        Tokens tokens;
    } cases[] = {
        // The position goes through the position temporary r(S + 4), then the half-pixel offset of c254.
        {"vertex\nmov op, va0",
         false,
         {0xFFFE0201, 0x0200001F, 0x80000005, 0x900F0000, 0x02000001, 0x800F000C, 0x90E40000, 0x04000004, 0xC00F0000,
          0x80FF000C, 0xA0E400FE, 0x80E4000C, 0x0000FFFF}},
        {"vertex\nmov op, va0",
         true,
         {0xFFFE0200, 0x0200001F, 0x80000005, 0x900F0000, 0x02000001, 0x800F000B, 0x90E40000, 0x04000004, 0xC00F0000,
          0x80FF000B, 0xA0E400FE, 0x80E4000B, 0x0000FFFF}},
        // Attribute 3 alone: input 3, texture coordinate 3.
        {"vertex\nmov op, va3",
         false,
         {0xFFFE0201, 0x0200001F, 0x80030005, 0x900F0003, 0x02000001, 0x800F000C, 0x90E40003, 0x04000004, 0xC00F0000,
          0x80FF000C, 0xA0E400FE, 0x80E4000C, 0x0000FFFF}},
        // Model 3 declares its outputs and writes the position to o11.
        {"vertex 2\nmov op, va0\nmov v0, va1",
         false,
         {0xFFFE0300, 0x0200001F, 0x80000005, 0x900F0000, 0x0200001F, 0x80010005, 0x900F0001, 0x0200001F, 0x80000005,
          0xE00F0000, 0x0200001F, 0x80000000, 0xE00F000B, 0x02000001, 0x800F001E, 0x90E40000, 0x02000001, 0xE00F0000,
          0x90E40001, 0x04000004, 0xE00F000B, 0x80FF001E, 0xA0E400FE, 0x80E4001E, 0x0000FFFF}},
        // The varying is a texture register in model 2 and an input in model 3; the colour output is oC0.
        {"fragment\nmov oc, v0",
         false,
         {0xFFFF0201, 0x0200001F, 0x80000000, 0xB00F0000, 0x02000001, 0x800F0800, 0xB0E40000, 0x0000FFFF}},
        {"fragment\nmov oc, v0",
         true,
         {0xFFFF0200, 0x0200001F, 0x80000000, 0xB00F0000, 0x02000001, 0x800F0800, 0xB0E40000, 0x0000FFFF}},
        {"fragment 2\nmov oc, v0",
         false,
         {0xFFFF0300, 0x0200001F, 0x80000005, 0x900F0000, 0x02000001, 0x800F0800, 0x90E40000, 0x0000FFFF}},
        // A sampler, then the texture read: its second source is the sampler's token.
        {"fragment\ntex ft0, v0, fs2 <2d,linear,mipnone,clamp>\nmov oc, ft0",
         false,
         {0xFFFF0201, 0x0200001F, 0x80000000, 0xB00F0000, 0x0200001F, 0x90000000, 0xA00F0802, 0x03000042, 0x800F0000,
          0xB0E40000, 0xA0E40802, 0x02000001, 0x800F0800, 0x80E40000, 0x0000FFFF}},
        {"fragment\ntex ft0, v0, fs1 <cube,linear,mipnone>\nmov oc, ft0",
         false,
         {0xFFFF0201, 0x0200001F, 0x80000000, 0xB00F0000, 0x0200001F, 0x98000000, 0xA00F0801, 0x03000042, 0x800F0000,
          0xB0E40000, 0xA0E40801, 0x02000001, 0x800F0800, 0x80E40000, 0x0000FFFF}},
        // sub and neg negate a source (the rewrite puts the negated output through scratch r(S)).
        {"fragment\nsub ft1, v0, fc3\nneg oc, ft1",
         false,
         {0xFFFF0201, 0x0200001F, 0x80000000, 0xB00F0000, 0x03000002, 0x800F0001, 0xB0E40000, 0xA1E40003, 0x02000001,
          0x800F0008, 0x81E40001, 0x02000001, 0x800F0800, 0x80E40008, 0x0000FFFF}},
        // One sine on two components: the range reduction, then a sincos and a move per component.
        {"fragment\nmov ft0, v0\nsin ft0.xy, v0\nmov oc, ft0",
         false,
         {0xFFFF0201, 0x0200001F, 0x80000000, 0xB00F0000,
          // cK = c28 .. cK+3 = c31.
          0x05000051, 0xA00F001C, 0x00000000, 0x3F800000, 0x00000000, 0x00000000, 0x05000051, 0xA00F001D, 0xB5D00D01,
          0xB7B60B61, 0x3B2AAAAB, 0x39888889, 0x05000051, 0xA00F001E, 0xBCAAAAAB, 0xBE000000, 0x3F800000, 0x3F000000,
          0x05000051, 0xA00F001F, 0x3E22F983, 0x3F000000, 0x40C90FDB, 0xC0490FDB, 0x02000001, 0x800F0000, 0xB0E40000,
          // rS = r8.
          0x02000001, 0x80030008, 0xB0E40000, 0x04000004, 0x80030008, 0x80E40008, 0xA000001F, 0xA055001F, 0x02000013,
          0x80030008, 0x80E40008, 0x04000004, 0x80030008, 0x80E40008, 0xA0AA001F, 0xA0FF001F,
          // x, then y.
          0x04000025, 0x80020009, 0x80000008, 0xA0E4001D, 0xA0E4001E, 0x02000001, 0x80010000, 0x80550009, 0x04000025,
          0x80020009, 0x80550008, 0xA0E4001D, 0xA0E4001E, 0x02000001, 0x80020000, 0x80550009,
          // the output.
          0x02000001, 0x800F0800, 0x80E40000, 0x0000FFFF}},
    };
    for (const auto& c : cases) {
        const Tokens got = Build(c.text, c.constrained);
        EXPECT_EQ(got, c.tokens) << c.text << (c.constrained ? " (constrained)" : "");
    }
}

TEST(ShaderBuilderD3D9, SequencesOfTheInstructionsWithoutACounterpart) {
    const struct {
        const char* text;
        bool constrained;
        std::vector<uint32_t> opcodes;
    } cases[] = {
        // setp, then the two moves under the predicate.
        {"fragment\nsne ft0, v0, fc0\nmov oc, ft0", false, {94, 1, 1, 1}},
        {"fragment\nseq ft0, v0, fc0\nmov oc, ft0", false, {94, 1, 1, 1}},
        {"fragment\nsge ft0, v0, fc0\nmov oc, ft0", false, {94, 1, 1, 1}},
        // The smallest model has no predicate: differences and cmp.
        {"fragment\nsne ft0, v0, fc0\nmov oc, ft0", true, {2, 88, 2, 88, 2, 1}},
        {"fragment\nseq ft0, v0, fc0\nmov oc, ft0", true, {2, 88, 2, 88, 5, 1}},
        {"fragment\nslt ft0, v0, fc0\nmov oc, ft0", true, {2, 88, 1}},
        // Vertex shaders have set-if instructions of their own.
        {"vertex\nsge vt0, va0, vc0\nslt vt1, va0, vc0\nadd op, vt0, vt1", true, {13, 12, 2, 4}},
        {"vertex\nsge vt0, va0, vc0\nsne vt1, va0, vc0\nadd op, vt0, vt1", false, {13, 94, 1, 1, 2, 4}},
        {"fragment 2\nmov ft0, v0\nife v0.x, fc0.x\nmov ft0, fc0\nels\nmov ft0, fc1\neif\nmov oc, ft0",
         false,
         {1, 41, 1, 42, 1, 43, 1}},
        // Through the rewrite's scratch temporary: a saturated move, then the output.
        {"fragment\nsat oc, v0", false, {1, 1}},
    };
    for (const auto& c : cases) {
        const Tokens got = Build(c.text, c.constrained);
        ASSERT_FALSE(got.empty()) << c.text;
        EXPECT_EQ(Opcodes(got), c.opcodes) << c.text << (c.constrained ? " (constrained)" : "");
    }
    // The predicated moves: 0.0 under !p0, 1.0 under p0; the saturated sum of not-equal.
    const Tokens baseline = Build("fragment\nsne ft0, v0, fc0\nmov oc, ft0", false);
    const Tokens predicated = {0x13000001, 0x800F0000, 0xBDE41000, 0xA000001C,
                               0x13000001, 0x800F0000, 0xB0E41000, 0xA055001C};
    EXPECT_NE(std::search(baseline.begin(), baseline.end(), predicated.begin(), predicated.end()), baseline.end());
    const Tokens constrained = Build("fragment\nsne ft0, v0, fc0\nmov oc, ft0", true);
    const Tokens sum = {0x03000002, 0x801F0000, 0x80E40007, 0x80E40008};
    EXPECT_NE(std::search(constrained.begin(), constrained.end(), sum.begin(), sum.end()), constrained.end());
    // A program with no compare, sine or extra constant defines nothing.
    EXPECT_EQ(Opcodes(Build("fragment\nmul ft0, v0, fc0\nmov oc, ft0", false)), (std::vector<uint32_t>{5, 1}));
    for (uint32_t t : Build("fragment\nmul ft0, v0, fc0\nmov oc, ft0", false)) EXPECT_NE(t, 0x05000051u);
}

// Every instruction builds in every model, alone in a program of its kind.
TEST(ShaderBuilderD3D9, EveryOpcodeBuildsInEachModel) {
    const char* const fragments[] = {
        "mov ft0, v0",      "add ft0, v0, fc0",     "sub ft0, v0, fc0", "mul ft0, v0, fc0",
        "div ft0, v0, fc0", "rcp ft0, v0",          "min ft0, v0, fc0", "max ft0, v0, fc0",
        "frc ft0, v0",      "sqt ft0, v0",          "rsq ft0, v0",      "pow ft0, v0, fc0",
        "log ft0, v0",      "exp ft0, v0",          "nrm ft0.xyz, v0",  "sin ft0, v0",
        "cos ft0, v0",      "crs ft0.xyz, v0, fc0", "dp3 ft0, v0, fc0", "dp4 ft0, v0, fc0",
        "abs ft0, v0",      "neg ft0, v0",          "sat ft0, v0",      "m33 ft0.xyz, v0, fc0",
        "m44 ft0, v0, fc0", "m43 ft0.xyz, v0, fc0", "kil v0.x",         "seq ft0, v0, fc0",
        "sne ft0, v0, fc0", "sge ft0, v0, fc0",     "slt ft0, v0, fc0", "tex ft0, v0, fs0 <2d,linear,mipnone,clamp>",
    };
    const char* const vertices[] = {
        "mov vt0, va0",      "add vt0, va0, vc0", "sub vt0, va0, vc0", "mul vt0, va0, vc0",    "div vt0, va0, vc0",
        "rcp vt0, va0",      "min vt0, va0, vc0", "max vt0, va0, vc0", "frc vt0, va0",         "sqt vt0, va0",
        "rsq vt0, va0",      "pow vt0, va0, vc0", "log vt0, va0",      "exp vt0, va0",         "sin vt0, va0",
        "cos vt0, va0",      "dp3 vt0, va0, vc0", "dp4 vt0, va0, vc0", "abs vt0, va0",         "neg vt0, va0",
        "m44 vt0, va0, vc0", "sge vt0, va0, vc0", "slt vt0, va0, vc0", "mov vt0, vc[va1.x+2]",
    };
    for (const bool constrained : {true, false})
        for (const char* version : {"", " 2"}) {
            if (constrained && *version) continue;
            const auto each = [&](const char* kind, const auto& lines, const char* last) {
                for (const char* line : lines) {
                    const std::string text = std::string(kind) + version + "\n" + line + last;
                    EXPECT_FALSE(Build(text, constrained).empty()) << text << (constrained ? " (constrained)" : "");
                }
            };
            each("fragment", fragments, "\nmov oc, v0");
            each("vertex", vertices, "\nadd op, va0, vt0");
        }
}

// Programs at the limits of the smallest models and one past them: the first exceeded limit with its
// count and limit.
TEST(ShaderBuilderD3D9, TheSmallestModelsLimits) {
    struct Report : ShaderLimitReporter {
        void ReportShaderLimit(int error, int32_t limit, int32_t count, int32_t vertex) override {
            text = std::to_string(error) + " " + std::to_string(limit) + " " + std::to_string(count) + " " +
                   std::to_string(vertex);
        }
        std::string text;
    };
    const auto repeated = [](const char* head, const char* line, int n, const char* tail) {
        std::string text = head;
        for (int i = 0; i < n; ++i) text += line;
        return text + tail;
    };
    const struct {
        std::string text;
        bool constrained;
        const char* report;  // empty: within every limit
    } cases[] = {
        // 64 arithmetic slots: 62 adds and the two moves.
        {repeated("fragment\nmov ft0, v0\n", "add ft0, ft0, fc0\n", 62, "mov oc, ft0"), true, ""},
        {repeated("fragment\nmov ft0, v0\n", "add ft0, ft0, fc0\n", 63, "mov oc, ft0"), true, "3716 64 65 0"},
        {repeated("fragment\nmov ft0, v0\n", "add ft0, ft0, fc0\n", 95, "mov oc, ft0"), true, "3715 96 97 0"},
        {repeated("fragment\nmov ft0, v0\n", "add ft0, ft0, fc0\n", 95, "mov oc, ft0"), false, ""},
        // Vertex shaders: 256 slots from the two moves, the offset's mad, 50 matrices (5 slots each as the
        // stream's analysis counts them) and three or four adds.
        {repeated("vertex\nmov vt0, va0\n", "m44 vt0, vt0, vc0\n", 50,
                  "add vt0, vt0, vc0\nadd vt0, vt0, vc0\nadd vt0, vt0, vc0\nmov op, vt0"),
         true, ""},
        {repeated("vertex\nmov vt0, va0\n", "m44 vt0, vt0, vc0\n", 50,
                  "add vt0, vt0, vc0\nadd vt0, vt0, vc0\nadd vt0, vt0, vc0\nadd vt0, vt0, vc0\nmov op, vt0"),
         true, "3715 256 257 1"},
        // Constant registers: c31 is the 32nd.
        {"fragment\nmov ft0, fc27\nmov oc, ft0", true, ""},
    };
    for (const auto& c : cases) {
        const std::vector<uint8_t> program = AssemblePixasm(c.text);
        ShaderBuilderD3D9 builder(c.constrained);
        const int32_t kind = c.text.rfind("vertex", 0) == 0 ? 0 : 1;
        PixasmSummary summary{};
        Pixasm::Summarize(program.data(), program.size(), summary);
        ASSERT_TRUE(builder.BuildShader(kind, program.data(), program.size(), summary)) << c.text.substr(0, 40);
        Report report;
        const bool within = ShaderCodeStats::CheckLimits(builder.Stats(kind), &report, kind == 0 ? 1 : 0);
        EXPECT_EQ(within, report.text.empty());
        EXPECT_EQ(report.text, c.report) << c.text.substr(0, 40) << " x" << c.text.size();
    }
}

// Attached to a context, a builder for a renderer's device fills that device's pair: the pair
// handed over holds the renderer's shaders made from the two streams built; a refused stream, or
// a builder never attached, hands over none, and every reference goes back.
TEST(ShaderBuilderD3D9, HandsTheDevicesPairOverOnceTheRendererMadeBothShaders) {
    const std::vector<uint8_t> vertex = AssemblePixasm("vertex\nmov op, va0");
    const std::vector<uint8_t> fragment = AssemblePixasm("fragment\nmov oc, v0");
    const auto build = [&](ShaderBuilderD3D9& builder) {
        PixasmSummary summary{};
        Pixasm::Summarize(vertex.data(), vertex.size(), summary);
        EXPECT_TRUE(builder.BuildShader(0, vertex.data(), vertex.size(), summary));
        Pixasm::Summarize(fragment.data(), fragment.size(), summary);
        EXPECT_TRUE(builder.BuildShader(1, fragment.data(), fragment.size(), summary));
    };
    RecordingContext3D context;
    for (const bool refuse : {false, true}) {
        SCOPED_TRACE(refuse ? "refused" : "made");
        bool alive = false;
        auto* device = new ScriptedSwiftDevice(&alive);
        device->refusePixel = refuse;
        {
            ShaderBuilderD3D9 builder(false, device, nullptr);
            builder.Attach(&context);
            build(builder);
            ASSERT_NE(builder.Code(0), nullptr) << "the pair's stream";
            const Tokens vertexTokens =
                Tokens(builder.Code(0)->Tokens(), builder.Code(0)->Tokens() + builder.Code(0)->Count());
            std::unique_ptr<Shaders> taken(builder.TakeShaders());
            EXPECT_EQ(taken == nullptr, refuse);
            if (auto* pair = dynamic_cast<ShadersSwift*>(taken.get())) {
                EXPECT_EQ(static_cast<ScriptedSwiftDevice::Shader*>(pair->VertexShader())->tokens, vertexTokens);
                EXPECT_EQ(static_cast<ScriptedSwiftDevice::Shader*>(pair->PixelShader())->tokens.front(), 0xFFFF0201u);
                EXPECT_TRUE(pair->Use());
                EXPECT_EQ(device->pixel, pair->PixelShader());
                EXPECT_TRUE(pair->Unuse());
            }
            EXPECT_EQ(device->liveShaders, refuse ? 0 : 2);
        }
        device->Release();
        EXPECT_FALSE(alive);
    }
    // Never attached: the streams are built for the limit check alone.
    bool alive = false;
    auto* device = new ScriptedSwiftDevice(&alive);
    {
        ShaderBuilderD3D9 builder(false, device, nullptr);
        build(builder);
        EXPECT_NE(builder.Code(1), nullptr);
        EXPECT_EQ(builder.TakeShaders(), nullptr);
    }
    device->Release();
    EXPECT_FALSE(alive);
}

}  // namespace
