// Pixels per second of the software shader interpreter on three translated programs over a
// 256 x 256 8-bit image: a blend of two inputs, a nine-tap blur and a colour matrix. No peer on
// Debian runs this bytecode, so there is no ratio; the figures track the interpreter itself.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/hbc/ByteArrayShaderReader.h"
#include "core/ssmir/ShaderInterpreter.h"
#include "hbcasm/ShaderAssembler.h"

namespace {

constexpr int kSize = 256;

const char* kHeader = "param in float2 f0.xy \"_OutCoord\"\ntexture 0 4 \"a\"\ntexture 1 4 \"b\"\n"
                      "param out float4 f1 \"dst\"\n";

std::string Program(int which) {
    std::string body;
    if (which == 0) {
        // Blend: b over a by b's alpha.
        body = "texn f2, f0.xy, t0\ntexn f3, f0.xy, t1\nldc f4.x, 1.0\nsub f4.x, f3.w\nmov f5, f4.xxxx\n"
               "mul f2, f5\nmov f1, f3\nadd f1, f2\n";
    } else if (which == 1) {
        // Blur: the mean of a 3 x 3 neighbourhood, bilinear taps.
        body = "ldc f1, 0.0\nldc f6.x, 0.11111111\n";
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                body += "mov f7.xy, f0.xy\nldc f8.x, " + std::to_string(dx) + ".0\nldc f8.y, " + std::to_string(dy) +
                        ".0\nadd f7.xy, f8.xy\ntexb f2, f7.xy, t0\nadd f1, f2\n";
            }
        body += "mov f6, f6.xxxx\nmul f1, f6\n";
    } else {
        // Colour matrix: a 4 x 4 matrix (in f10-f13) times the colour, plus an offset.
        body = "texn f2, f0.xy, t0\n";
        const float m[16] = {0.393f, 0.349f, 0.272f, 0, 0.769f, 0.686f, 0.534f, 0,
                             0.189f, 0.168f, 0.131f, 0, 0,      0,      0,      1};
        for (int i = 0; i < 16; ++i) {
            body += "ldc f" + std::to_string(10 + i / 4) + "." + "xyzw"[i % 4] + ", " + std::to_string(m[i]) + "\n";
        }
        body += "mov f1, f2\nmvmul.m4 f1.xyzw, f10\nldc f9.xyz, 0.02\nadd f1.xyz, f9.xyz\n";
    }
    return std::string(kHeader) + body;
}

void BM_ShaderInterpreter(benchmark::State& state) {
    std::vector<uint8_t> bytes = hbcasm::AssembleShaderOrThrow(Program(static_cast<int>(state.range(0))));
    ShaderDeclarations declarations;
    ByteArrayShaderReader reader(bytes.data(), bytes.size(), declarations);
    if (reader.Load() != 0) {
        state.SkipWithError(reader.GetError().c_str());
        return;
    }
    std::vector<uint8_t> a(kSize * kSize * 4), b(kSize * kSize * 4), out(kSize * kSize * 4);
    for (size_t i = 0; i < a.size(); ++i) {
        a[i] = static_cast<uint8_t>(i * 7);
        b[i] = static_cast<uint8_t>(i * 13);
    }
    for (size_t i = 3; i < a.size(); i += 4) a[i] = b[i] = 255;
    ShaderInputDesc table[16] = {};
    table[1] = ShaderInputDesc::Make(kSize, kSize, kShaderFormat8, 4, kSize * 4, a.data());
    table[2] = ShaderInputDesc::Make(kSize, kSize, kShaderFormat8, 4, kSize * 4, b.data());
    ShaderInterpreter* master = ShaderInterpreter::CreateInstances(reader.GetProgram(), table, 0);
    for (auto _ : state) {
        master->inputs[0] = ShaderInputDesc::Make(kSize, kSize, kShaderFormat8, 4, kSize * 4, out.data());
        ShaderSampler& s = master->samplers[0];
        s.dxdi = 1;
        s.dydi = 0;
        s.dxdj = 0;
        s.dydj = 1;
        s.SetRow(0, 0);
        ShaderInterpreter::Run(master, kSize, kSize, 4);
        benchmark::DoNotOptimize(out.data());
    }
    ShaderInterpreter::DestroyInstances(master);
    state.counters["Mpixel/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kSize * kSize / 1e6, benchmark::Counter::kIsRate);
    static const char* const kNames[] = {"blend", "blur", "colour matrix"};
    state.SetLabel(kNames[state.range(0)]);
}

BENCHMARK(BM_ShaderInterpreter)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
